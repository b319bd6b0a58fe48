// The protobuf readers of the game server's replies. The first byte picks the reader, the
// rest is the reply: 0 the player data (GetPlayerData's player lists), 1 the mission
// counters of the same reply, 2 the gacha history, 3 one prize message (4 its legacy form).
#include <array>
#include <cstddef>
#include <cstdint>

#include "base/json.hpp"
#include "core/src/game/gacha_history_document.hpp"
#include "core/src/game/mission_counters.hpp"
#include "core/src/game/player_lists.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;
using namespace velmora::game;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const velmora::ByteView reply(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0: {
      auto player = fresh_player_object(reply);
      if (player) {
        std::size_t entries = 0;
        for (const auto& [key, list] : *player) entries += list.as_array().size();
        check(entries <= kPlayerEntryLimit);
      }
      break;
    }
    case 1: {
      auto counters = server_mission_counters(reply);
      if (counters) {
        for (const auto& counter : *counters) check(counter.find("missionType") != nullptr);
      }
      break;
    }
    case 2: {
      const auto queried_at = velmora::UtcTime(std::chrono::milliseconds(1'714'566'896'789));
      auto document = gacha_history_document(reply, "jp", "4.2.0", "jp:1234", queried_at);
      if (document) check(document->find("schema") != nullptr && velmora::write_json(*document).size() > 0);
      break;
    }
    default: {
      auto prize = gacha_prize(reply, data[0] % 5 == 4);
      if (prize) check(prize->find("prizeId") != nullptr && prize->find("converted") != nullptr);
      static constexpr std::array<std::uint64_t, 3> kNumbers = {1, 2, 3};
      auto fields = protobuf_fields(reply, kNumbers);
      if (fields) {
        for (const auto& [number, value] : *fields) check(value < (std::uint64_t{1} << 63));
      }
      break;
    }
  }
  return 0;
}
