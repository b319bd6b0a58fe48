#pragma once
// The publisher's key that story-player manifests must be signed with, compiled into the
// program: nothing at run time can change it. The value is the build setting
// VELMORA_PLAYER_MANIFEST_PUBLIC_KEY (app/CMakeLists.txt); the one function that returns it
// is a library of its own, so that the end-to-end test program (tests/e2e) can be linked
// with a test key instead.
#include <string_view>

namespace velmora::offline {

/// The publisher's minisign public key (56 base64 characters: algorithm, key id, Ed25519
/// key) whose secret half signs the story-player manifests.
std::string_view player_manifest_public_key() noexcept;

}  // namespace velmora::offline
