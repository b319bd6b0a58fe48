#pragma once
// minisign signatures (Ed25519), checked with OpenSSL.
//
// Public key file: "untrusted comment: ...\n" then Base64 of 42 bytes: "Ed", an 8-byte key
// id, the 32-byte Ed25519 key. Signature file: "untrusted comment: ...\n", Base64 of 74
// bytes ("Ed" or "ED", the key id, the 64-byte signature), "trusted comment: <text>\n" and
// Base64 of the 64-byte global signature over signature || trusted comment text.
// "Ed" signs the file itself; "ED" signs its BLAKE2b-512 digest.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/crypto.hpp"
#include "base/error.hpp"

namespace velmora::framework {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

/// Parses the text of a public key file, or its Base64 form (the updater's "pubkey").
/// Error "minisign_key".
Result<MinisignKey> parse_minisign_key(std::string_view text);

/// Which signature algorithms a check accepts.
enum class MinisignAlgorithms {
  any,             // "Ed" (the data itself) and "ED" (its BLAKE2b-512 digest)
  prehashed_only,  // "ED" only: documents signed by current minisign releases
};

/// Verifies `data` against the signature file text `signature` (or its Base64 form) and
/// `key`. Errors: "minisign_signature" (malformed), "minisign_algorithm" (a legacy "Ed"
/// signature where only prehashed ones are accepted), "minisign_key_id" (signed by another
/// key), "minisign_invalid" (a signature does not verify). Returns the trusted comment.
Result<std::string> verify_minisign(ByteView data, std::string_view signature, const MinisignKey& key,
                                    MinisignAlgorithms accepted = MinisignAlgorithms::any);

}  // namespace velmora::framework
