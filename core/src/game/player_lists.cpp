#include "core/src/game/player_lists.hpp"

#include <optional>

#include "core/src/saves/proto_wire.hpp"

namespace velmora::game {

const std::array<PlayerListField, 5> PLAYER_LIST_FIELDS = {{
    {"_memberCards",
     2,
     {{{2, "_masterId"}, {3, "_exp"}, {4, "_awakeCount"}, {5, "_rank"}, {7, "_liveSkillLevel"},
       {8, "_performanceSkillLevel"}}},
     6},
    {"_supportCards", 3, {{{2, "_masterId"}, {3, "_exp"}, {5, "_rank"}, {7, "_duplicateCount"}}}, 4},
    {"_bandItems", 8, {{{1, "_masterId"}, {2, "_level"}}}, 2},
    {"_characters", 12, {{{1, "_masterId"}, {2, "_exp"}}}, 2},
    {"_characterFriendships", 13, {{{1, "_masterId"}, {2, "_exp"}}}, 2},
}};

namespace {

constexpr const char* kInvalid = "history_response_invalid";

const PlayerListField* list_of_field(std::uint64_t number) {
  for (const PlayerListField& row : PLAYER_LIST_FIELDS) {
    if (row.field == number) return &row;
  }
  return nullptr;
}

Result<JsonObject> read_entry(const PlayerListField& row, ByteView entry) {
  std::array<std::int64_t, 6> values{};
  std::size_t position = 0;
  while (true) {
    auto field = read_proto_field(entry, position);
    if (!field) return fail(kInvalid);
    if (!*field) break;
    if ((*field)->type != WireType::varint) continue;
    for (std::size_t i = 0; i < row.entry_count; ++i) {
      // Two's complement, as the game's signed fields are sent.
      if (row.entries[i].first == (*field)->number) values[i] = static_cast<std::int64_t>((*field)->varint);
    }
  }
  if (values[0] < 1) return fail(kInvalid);  // "_masterId"
  JsonObject object;
  object.reserve(row.entry_count);
  for (std::size_t i = 0; i < row.entry_count; ++i) object.set(std::string(row.entries[i].second), Json(values[i]));
  return object;
}

}  // namespace

Result<JsonObject> fresh_player_object(ByteView reply) {
  if (reply.size() > kPlayerReplyLimit) return fail(kInvalid);
  std::optional<ByteView> player;
  std::size_t players = 0;
  std::size_t position = 0;
  while (true) {
    auto field = read_proto_field(reply, position);
    if (!field) return fail(kInvalid);
    if (!*field) break;
    if ((*field)->number == 1 && (*field)->type == WireType::bytes) {
      player = (*field)->bytes;
      ++players;
    }
  }
  if (players != 1) return fail(kInvalid);

  std::array<JsonArray, PLAYER_LIST_FIELDS.size()> lists;
  std::size_t entries = 0;
  position = 0;
  while (true) {
    auto field = read_proto_field(*player, position);
    if (!field) return fail(kInvalid);
    if (!*field) break;
    const PlayerListField* row = list_of_field((*field)->number);
    if (!row || (*field)->type != WireType::bytes) continue;
    if (++entries > kPlayerEntryLimit) return fail(kInvalid);
    auto entry = read_entry(*row, (*field)->bytes);
    if (!entry) return fail(entry.error());
    lists[static_cast<std::size_t>(row - PLAYER_LIST_FIELDS.data())].emplace_back(std::move(*entry));
  }

  JsonObject fresh;
  for (std::size_t i = 0; i < PLAYER_LIST_FIELDS.size(); ++i) {
    // Left out, so that the merge keeps the saved friendships when the reply has none.
    if (PLAYER_LIST_FIELDS[i].key == "_characterFriendships" && lists[i].empty()) continue;
    fresh.set(std::string(PLAYER_LIST_FIELDS[i].key), Json(std::move(lists[i])));
  }
  return fresh;
}

}  // namespace velmora::game
