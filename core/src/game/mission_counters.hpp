#pragma once
// The mission counters of the GetPlayerData reply that the song-progress summary keeps.
#include <array>
#include <cstdint>

#include "base/crypto.hpp"  // ByteView
#include "base/error.hpp"
#include "base/json.hpp"

namespace velmora::game {

/// The mission types kept from the server; counters of other types are dropped.
inline constexpr std::array<std::uint64_t, 10> COUNTED_MISSION_TYPES = {76, 77, 78, 81, 102, 108, 137, 144, 145, 146};

/// Every counter of every mission-counter container (player field 24) of every player message
/// (reply field 1), in reply order, as {"missionType", "param1", "param2": integers,
/// "progress": decimal text}; a missing counter field is 0, a repeated one takes the later
/// value. Counters of an uncounted type or with a progress of 2^63 or more are dropped.
/// Error: "history_response_invalid" (a reader error at any level).
Result<JsonArray> server_mission_counters(ByteView reply);

}  // namespace velmora::game
