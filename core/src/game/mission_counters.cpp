#include "core/src/game/mission_counters.hpp"

#include <algorithm>
#include <functional>
#include <string>

#include "core/src/saves/proto_wire.hpp"

namespace velmora::game {
namespace {

constexpr const char* kInvalid = "history_response_invalid";

// Calls `each` with every length-delimited field `number` of `message`.
Result<void> each_bytes_field(ByteView message, std::uint64_t number, const std::function<Result<void>(ByteView)>& each) {
  std::size_t position = 0;
  while (true) {
    auto field = read_proto_field(message, position);
    if (!field) return fail(kInvalid);
    if (!*field) return {};
    if ((*field)->number != number || (*field)->type != WireType::bytes) continue;
    if (auto done = each((*field)->bytes); !done) return done;
  }
}

Result<void> read_counter(ByteView counter, JsonArray& out) {
  std::array<std::uint64_t, 4> values{};  // type, first and second parameter, progress
  std::size_t position = 0;
  while (true) {
    auto field = read_proto_field(counter, position);
    if (!field) return fail(kInvalid);
    if (!*field) break;
    if ((*field)->type == WireType::varint && (*field)->number >= 1 && (*field)->number <= 4) {
      values[(*field)->number - 1] = (*field)->varint;
    }
  }
  bool counted = std::find(COUNTED_MISSION_TYPES.begin(), COUNTED_MISSION_TYPES.end(), values[0]) !=
                 COUNTED_MISSION_TYPES.end();
  if (!counted || values[3] >= (1ULL << 63)) return {};
  JsonObject object;
  object.set("missionType", Json(values[0]));
  object.set("param1", Json(values[1]));
  object.set("param2", Json(values[2]));
  object.set("progress", Json(std::to_string(values[3])));
  out.emplace_back(std::move(object));
  return {};
}

}  // namespace

Result<JsonArray> server_mission_counters(ByteView reply) {
  JsonArray counters;
  auto read = each_bytes_field(reply, 1, [&](ByteView player) {
    return each_bytes_field(player, 24, [&](ByteView container) {
      return each_bytes_field(container, 1, [&](ByteView counter) { return read_counter(counter, counters); });
    });
  });
  if (!read) return fail(read.error());
  return counters;
}

}  // namespace velmora::game
