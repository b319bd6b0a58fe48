#pragma once
// The story-player version record and the signed manifest that offers one.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace velmora::offline {

/// The player schema this application runs.
inline constexpr std::string_view kPlayerSchema = "velmora-story-player-v2";

/// One story-player version: `sha256` and `bytes` describe the player archive; `sha256` also
/// names the unpacked folder under "players".
struct Player {
  std::string schema;
  std::string version;
  std::string sha256;
  std::uint64_t bytes = 0;

  friend bool operator==(const Player&, const Player&) = default;
};

/// The signed manifest document: base64 of a `Player`'s JSON text and the base64 of a
/// minisign signature text over those bytes.
struct Signed {
  std::string manifest;
  std::string signature;
};

/// Reads a `Player` ({"schema","version","sha256","bytes"}, all required, or an array of the
/// four values). Errors: the JSON reader's messages. No requirement of an offered version is
/// checked here.
Result<Player> deserialize_player(const Json& value);
/// `deserialize_player` over a whole document (only white space may surround the value).
Result<Player> parse_player(std::string_view bytes);
Result<Signed> deserialize_signed(const Json& value);

/// {"schema","version","sha256","bytes"} in this order.
Json player_to_json(const Player& player);
/// The same streamed into `writer`.
void write_player(JsonWriter& writer, const Player& player);

/// True when the record names the player schema this application runs.
inline bool is_usable_player(const Player& player) noexcept { return player.schema == kPlayerSchema; }

}  // namespace velmora::offline
