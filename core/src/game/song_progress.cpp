#include "core/src/game/song_progress.hpp"

#include <string>
#include <string_view>

#include "base/text.hpp"
#include "core/src/game/mission_counters.hpp"
#include "core/src/game/player_data.hpp"  // kGetPlayerData
#include "core/src/game/session_call.hpp"
#include "core/src/net/system_proxy.hpp"
#include "core/src/saves/account_keys.hpp"
#include "core/src/saves/game_server.hpp"
#include "core/src/saves/player_credentials.hpp"
#include "core/src/saves/player_object.hpp"

namespace velmora::game {
namespace {

// In index order: the difficulty index is the position.
constexpr std::string_view kDifficulties[] = {"easy", "normal", "hard", "expert"};

// The mark of a cleared status; 0 is no mark.
int mark_level(std::int64_t cleared_status) noexcept {
  if (cleared_status >= 30) return 3;
  if (cleared_status >= 20) return 2;
  if (cleared_status >= 10) return 1;
  return 0;
}

// The saved counter with its top-level numbers as their exact text.
Json saved_counter(const JsonObject& saved) {
  JsonObject counter;
  counter.reserve(saved.size());
  for (const auto& [key, value] : saved) {
    counter.set(key, value.is_number() ? Json(value.number_text()) : value);
  }
  return Json(std::move(counter));
}

JsonObject song_marks(const DocumentMap& documents) {
  JsonObject marks;
  for (const JsonObject* result : player_object_list(documents, "_liveMusicResults")) {
    const Json* id = result->find("_mLiveMusicId");
    if (!id) continue;
    std::string id_text = id->is_string() ? id->as_string() : write_json(*id);
    for (std::size_t index = 0; index < std::size(kDifficulties); ++index) {
      std::string status_key = "_";
      status_key += kDifficulties[index];
      status_key += "ClearedStatus";
      const Json* status = result->find(status_key);
      auto value = status ? json_as_i64(*status) : std::nullopt;
      int level = value ? mark_level(*value) : 0;
      if (level == 0) continue;
      marks.set("l." + id_text + "." + std::to_string(index), Json(level));
    }
  }
  return marks;
}

}  // namespace

Task<JsonObject> fetch_song_progress(const GameNetwork& network, const GameAccount& account) {
  JsonArray counters;
  for (const JsonObject* saved : player_object_list(account.documents, "_missionCounters")) {
    counters.push_back(saved_counter(*saved));
  }
  JsonObject summary;
  summary.set("marks", Json(song_marks(account.documents)));
  summary.set("missionCounters", Json(std::move(counters)));
  summary.set("key", Json(account_key(account)));
  auto label = account_server_label(account);
  summary.set("server", label ? Json(*label) : Json(nullptr));
  if (!summary.find("missionCounters")->as_array().empty()) co_return summary;

  auto proxy = net::system_proxy();
  auto credentials = player_credentials(account.documents);
  auto server = player_id_server(account.profileId);
  if (!credentials || !server) {
    summary.set("countError", Json("no_session"));
    co_return summary;
  }
  std::string method(kGetPlayerData);
  auto reply = co_await session_call(network, *server, std::move(*credentials), std::move(proxy), std::move(method));
  if (!reply) {
    summary.set("countError", Json(reply.error()));
    co_return summary;
  }
  auto decoded = server_mission_counters(as_bytes(reply->payload));
  if (!decoded) {
    summary.set("countError", Json(decoded.error()));
    co_return summary;
  }
  summary.set("missionCounters", Json(std::move(*decoded)));
  co_return summary;
}

}  // namespace velmora::game
