/*
 * Turns a signed manifest document into a `Player` that may be offered. The path runs from JSON
 * through two base64 fields to the signature check, and only then to the record inside; the first
 * failure ends it, so a caller never receives a record that skipped a step.
 */
#include "app/src/offline/player_manifest.hpp"

#include <string>

#include "base/crypto.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"

namespace velmora::offline {

Result<framework::MinisignKey> parse_player_manifest_key(std::string_view text) {
  // The key is published without its comment line; the parser reads the file form.
  return framework::parse_minisign_key("untrusted comment: story player manifest key\n" + std::string(text) + "\n");
}

bool is_offered_player(const Player& player) noexcept {
  return player.schema == kPlayerSchema && is_sha256_hex(player.sha256) && player.bytes >= 1 &&
         player.bytes <= kPlayerDownloadMaxBytes && !player.version.empty() &&
         player.version.size() <= kPlayerVersionMaxLen;
}

Result<Player> read_signed_player(std::string_view body, const framework::MinisignKey& key) {
  auto value = parse_json_value(body);
  if (!value) return fail(value.error());
  auto document = deserialize_signed(*value);
  if (!document) return fail(document.error());
  auto manifest = base64_decode(document->manifest);
  if (!manifest) return fail(manifest.error());
  auto signature = base64_decode(document->signature);
  if (!signature) return fail(signature.error());
  // This view borrows the bytes in `signature`, which must stay alive until the verification is
  // done.
  const std::string_view signature_text = as_text(*signature);
  if (!is_valid_utf8(signature_text)) return fail("invalid utf-8");

  // The signature covers the decoded manifest bytes, so they are verified as they are and parsed
  // only afterwards; parsing earlier would act on unverified content.
  auto verified = framework::verify_minisign(*manifest, signature_text, key, framework::MinisignAlgorithms::prehashed_only);
  if (!verified) return fail(verified.error());

  auto player = parse_player(as_text(*manifest));
  if (!player) return fail(player.error());
  // A valid signature does not settle the schema, hash form or size limits, so these are checked
  // separately.
  if (!is_offered_player(*player)) return fail("player_manifest");
  return player;
}

}  // namespace velmora::offline
