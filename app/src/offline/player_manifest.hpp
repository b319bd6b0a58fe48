#pragma once
// The signed description of the story-player version on offer: reading the signed document,
// checking its minisign signature against the publisher's key and the offered record
// against what this application accepts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/src/offline/player_record.hpp"
#include "base/error.hpp"
#include "framework/src/services/minisign.hpp"

namespace velmora::offline {

/// Longest version text an offered player may have, in bytes.
inline constexpr std::size_t kPlayerVersionMaxLen = 100;
/// Largest player archive accepted (96 MiB); equal is allowed.
inline constexpr std::uint64_t kPlayerDownloadMaxBytes = 100663296;

/// Reads a publisher key in its published form: 56 base64 characters of the algorithm tag,
/// key id and Ed25519 key. Errors: "minisign_key".
Result<framework::MinisignKey> parse_player_manifest_key(std::string_view text);

/// True when the record may be installed: the player schema, a 64-digit lowercase
/// hexadecimal `sha256`, `bytes` from 1 to 96 MiB and a `version` of 1 to 100 bytes.
bool is_offered_player(const Player& player) noexcept;

/// The offered `Player` of a signed manifest document (`body`): the `Signed` record, its two
/// base64 fields, the signature text (UTF-8), a prehashed minisign signature by `key` over
/// the manifest bytes with its global signature, then the `Player` record itself. Errors:
/// the JSON reader's messages, "base64", "invalid utf-8", the verifier's "minisign_*"
/// codes, and "player_manifest" for a record `is_offered_player` refuses.
Result<Player> read_signed_player(std::string_view body, const framework::MinisignKey& key);

}  // namespace velmora::offline
