#pragma once
// The player's card, item and character lists in the GetPlayerData reply, and how each maps
// to the lists of the save's "_player" object.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/crypto.hpp"  // ByteView
#include "base/error.hpp"
#include "base/json.hpp"

namespace velmora::game {

/// One list of the player message: its save key, its field in the player message, and its
/// entry fields in the key order of the entry objects. The first entry key is "_masterId".
struct PlayerListField {
  std::string_view key;
  std::uint64_t field;
  std::array<std::pair<std::uint64_t, std::string_view>, 6> entries;
  std::size_t entry_count;
};

/// The row order is the key order of the fresh player object.
extern const std::array<PlayerListField, 5> PLAYER_LIST_FIELDS;

/// A reply longer than this is refused.
inline constexpr std::size_t kPlayerReplyLimit = 16 * 1024 * 1024;
/// At most this many entries over all five lists together.
inline constexpr std::size_t kPlayerEntryLimit = 10'000;

/// The fresh player object of a GetPlayerData reply: the five list keys in table order, each
/// an array of entry objects in reply order, every entry key an integer (0 when its field is
/// missing, a varint of 2^63 or more read as negative); "_characterFriendships" left out when
/// the reply has none. The reply must hold exactly one player message (field 1, bytes).
/// Error: "history_response_invalid" (over 16 MiB, not exactly one player message, a reader
/// error at any level, more than 10,000 entries, an entry whose "_masterId" is below 1).
Result<JsonObject> fresh_player_object(ByteView reply);

}  // namespace velmora::game
