// The game-server methods end to end on the headless backend, against the loopback gRPC
// server: what is stored, replied, kept for a site page, and which events the page hears.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/src/saves/account_keys.hpp"
#include "core/src/saves/player_object.hpp"
#include "core/src/saves/team_package.hpp"
#include "tests/bridge/bridge_app.hpp"
#include "tests/game/player_world.hpp"
#include "tests/game/proto_message.hpp"

namespace velmora::bridge::testing {
namespace {

using game::testing::ProtoMessage;

constexpr std::string_view kAccountsEvent = "dispatchEvent(new Event('velmora-app-accounts'))";
constexpr std::string_view kKey = "jp-50000000001";

std::string player_reply() {
  ProtoMessage player;
  player.message(2, ProtoMessage().varint(2, 10).varint(3, 500));
  return ProtoMessage().message(1, player).text();
}
std::string history_reply() {
  return ProtoMessage().message(1, ProtoMessage().varint(1, 42).varint(2, 1600000000).varint(3, 1)).text();
}

class GameMethodsTest : public BridgeApp {
 protected:
  void SetUp() override {
    build([this](BridgeEnv& e) {
      e.game_network = std::make_shared<game::GameNetwork>(server.network);
      e.put_pending = [this](PendingValue which, Json value) {
        std::lock_guard lock(pending_mutex);
        pending[which] = std::move(value);
      };
    });
    auto saved = save_account(*env->accounts, game::testing::session_account(R"({"_player":{"_memberCards":[]}})"));
    ASSERT_TRUE(saved.has_value()) << saved.error();
    account = *saved;
  }

  Result<Json> call_game(std::string_view method) {
    return call(local_page("save.html"), method, parse_json(R"({"key":"jp-50000000001"})").value());
  }
  long accounts_events() {
    const auto& log = main_view().eval_log;
    return std::count(log.begin(), log.end(), std::string(kAccountsEvent));
  }
  std::optional<Json> pending_value(PendingValue which) {
    std::lock_guard lock(pending_mutex);
    auto found = pending.find(which);
    return found == pending.end() ? std::nullopt : std::optional<Json>(found->second);
  }
  GameAccount stored() { return env->accounts->find(kKey).value().value(); }
  std::string stored_members() { return write_json(*player_object(stored().documents)->find("_memberCards")); }

  game::testing::PlayerWorld server;
  GameAccount account;
  std::mutex pending_mutex;
  std::map<PendingValue, Json> pending;
};

const Json kServerJp = parse_json(R"({"server":"jp"})").value();

TEST_F(GameMethodsTest, RefreshStoresTheFreshListsAndTellsThePage) {
  server.reply_message(player_reply());
  EXPECT_EQ(call_game("refreshGameAccount"), Json(nullptr));
  EXPECT_NE(stored_members().find(R"("_masterId":10,"_exp":500)"), std::string::npos) << stored_members();
  EXPECT_EQ(accounts_events(), 1);

  server.reply(game::testing::status_reply("16"));
  EXPECT_EQ(call_game("refreshGameAccount"), fail("history_session_expired"));
  EXPECT_EQ(accounts_events(), 1);
  EXPECT_EQ(call(local_page("save.html"), "refreshGameAccount"), fail("key"));
}

TEST_F(GameMethodsTest, BoxExportsSyncAndFallBackToTheSave) {
  server.reply(game::testing::status_reply("14"));
  const Json unchanged_box = Json(team_package(account.documents));
  auto box = call_game("boxAccount");
  ASSERT_TRUE(box) << box.error();
  EXPECT_EQ(*box->find("text"), unchanged_box);  // a failed sync leaves the save as it was
  EXPECT_EQ(*box->find("key"), Json(kKey));
  EXPECT_EQ(accounts_events(), 1);

  server.reply_message(player_reply());
  EXPECT_EQ(call_game("sendBox"), kServerJp);
  auto kept = pending_value(PendingValue::box_import);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept->find("server"), Json("jp"));
  EXPECT_EQ(*kept->find("key"), Json(kKey));
  EXPECT_EQ(*kept->find("text"), Json(team_package(stored().documents)));
  EXPECT_NE(*kept->find("text"), unchanged_box);
  EXPECT_EQ(accounts_events(), 1);  // sendBox raises no event
}

TEST_F(GameMethodsTest, SongProgressRepliedOrKept) {
  server.reply_message(ProtoMessage()
                           .message(1, ProtoMessage().message(24, ProtoMessage().message(1, ProtoMessage().varint(1, 146))))
                           .text());
  auto summary = call_game("songProgress");
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(write_json(*summary->find("missionCounters")),
            R"([{"missionType":146,"param1":0,"param2":0,"progress":"0"}])");
  EXPECT_EQ(call_game("sendSongProgress"), kServerJp);
  EXPECT_EQ(pending_value(PendingValue::song_progress), *summary);
}

TEST_F(GameMethodsTest, GachaHistoryRepliedOrKept) {
  server.reply_message(history_reply());
  auto history = call_game("gachaHistory");
  ASSERT_TRUE(history) << history.error();
  EXPECT_EQ(*history->find("key"), Json(kKey));
  const JsonArray& files = history->find("files")->as_array();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(*files[0].find("name"), Json(*history_account_key(account) + ".json"));
  auto document = parse_json(files[0].find("text")->as_string());
  ASSERT_TRUE(document);
  EXPECT_EQ(*document->find("historyKind"), Json("legacy"));

  EXPECT_EQ(call_game("readGachaHistory"), kServerJp);
  auto kept = pending_value(PendingValue::gacha_history);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept->find("files")->as_array()[0].find("name"), *files[0].find("name"));

  server.reply(game::testing::status_reply("7"));
  EXPECT_EQ(call_game("readGachaHistory"), fail("history_service_unavailable"));
  EXPECT_EQ(call_game("gachaHistory"), fail("history_service_unavailable"));
}

}  // namespace
}  // namespace velmora::bridge::testing
