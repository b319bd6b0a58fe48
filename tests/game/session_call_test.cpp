#include "core/src/game/session_call.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "tests/game/game_fixture.hpp"
#include "tests/support/run_task.hpp"

namespace velmora::game {
namespace {

using testing::GameWorld;
using testing::H2Request;
using testing::H2Response;

const std::string kDiscoverJp = "/app.announcement.AnnouncementService/GetList";
const std::string kDiscoverIntl = "/app.masterdata.MasterdataService/Version";
const std::string kPlayer = "/app.player.PlayerService/GetPlayerData";

H2Response recommend(std::string version, std::string status = "0") {
  return testing::status_reply(std::move(status), "", {{"x-client-recommended-version", std::move(version)}});
}

// Answers each path from its own queue, in order; the last answer of a queue repeats.
struct Script {
  std::mutex mutex;
  std::map<std::string, std::deque<H2Response>> answers;
  H2Response operator()(const H2Request& request) {
    std::lock_guard lock(mutex);
    auto& queue = answers[request.header(":path").value_or("")];
    if (queue.empty()) return testing::status_reply("12");
    H2Response r = queue.front();
    if (queue.size() > 1) queue.pop_front();
    return r;
  }
};

struct SessionWorld {
  std::shared_ptr<Script> script = std::make_shared<Script>();
  GameWorld world{[s = script](const H2Request& r) { return (*s)(r); }};
  GameNetwork network = world.network();
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : world.server.requests()) out.push_back(*r.header(":path"));
    return out;
  }
};

PlayerCredentials credentials(std::optional<std::string> device = "dev") {
  return {"50000000001", "secret", std::move(device)};
}

Result<SessionReply> run_session(SessionWorld& w, GameServer server, PlayerCredentials c = credentials()) {
  return velmora::testing::run_task(session_call(w.network, server, std::move(c), std::nullopt, "app.player.PlayerService/GetPlayerData"));
}

TEST(ClientVersion, ValidVersionTable) {
  struct Row {
    const char* text;
    bool valid;
  } rows[] = {{"1.2.3", true}, {"1.2", true}, {"1.2.3.4.5", true}, {"7", false}, {"1.2.3.4.5.6", false},
              {"1..2", false}, {"1.2a", false}, {"", false}, {"1.", false},
              {"1.2345678901234567890123456789012", false}, {"1.234567890123456789012345678901", true}};
  for (const auto& row : rows) EXPECT_EQ(is_valid_client_version(row.text), row.valid) << row.text;
}

TEST(SessionCall, FirstCallDiscoversThenCacheServes) {
  SessionWorld w;
  w.script->answers[kDiscoverIntl] = {recommend("1.2.3")};
  w.script->answers[kPlayer] = {testing::ok_reply("data")};
  auto first = run_session(w, GameServer::tw, credentials(std::nullopt));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->payload, "data");
  EXPECT_EQ(first->version, "1.2.3");
  ASSERT_TRUE(run_session(w, GameServer::tw));
  EXPECT_EQ(w.paths(), (std::vector<std::string>{kDiscoverIntl, kPlayer, kPlayer}));
  auto requests = w.world.server.requests();
  EXPECT_FALSE(requests[0].header("x-platform"));
  EXPECT_EQ(requests[0].header("x-client-version"), "0.0.0");
  EXPECT_EQ(requests[0].header("grpc-timeout"), "10000m");
  EXPECT_EQ(requests[1].header("x-client-version"), "1.2.3");
  EXPECT_EQ(requests[1].header("grpc-timeout"), "25000m");
  // Without a device id only the two player values follow the base metadata.
  EXPECT_EQ(requests[1].names().back(), "x-player-credential");
  EXPECT_EQ(requests[2].header("x-device-id"), "dev");
}

TEST(SessionCall, JpDiscoverySendsPlatform) {
  SessionWorld w;
  w.script->answers[kDiscoverJp] = {recommend("3.1.0")};
  w.script->answers[kPlayer] = {testing::ok_reply("")};
  ASSERT_TRUE(run_session(w, GameServer::jp));
  auto first = w.world.server.requests().at(0);
  EXPECT_EQ(first.header(":path"), kDiscoverJp);
  EXPECT_EQ(first.header("x-platform"), "Android");
  EXPECT_EQ(first.header("x-client-version"), "0.0.0");
}

TEST(SessionCall, DiscoveryTable) {
  struct Row {
    const char* label;
    std::deque<H2Response> discovery;
    Result<std::string> outcome;
    std::size_t discovery_calls;
  } rows[] = {
      {"single number refused", {recommend("7")}, fail("history_version_unavailable"), 1},
      {"six parts refused", {recommend("1.2.3.4.5.6")}, fail("history_version_unavailable"), 1},
      {"empty part refused", {recommend("1..3")}, fail("history_version_unavailable"), 1},
      {"letter refused", {recommend("1.2b")}, fail("history_version_unavailable"), 1},
      {"too long refused", {recommend("1." + std::string(31, '1'))}, fail("history_version_unavailable"), 1},
      {"status 9 with a valid version", {recommend("2.0", "9")}, std::string("2.0"), 1},
      {"14 twice", {testing::status_reply("14")}, fail("history_network_error"), 2},
      {"14 then a version", {testing::status_reply("14"), recommend("1.0.0")}, std::string("1.0.0"), 2},
      {"7", {recommend("1.0", "7")}, fail("history_service_unavailable"), 1},
      {"16", {testing::status_reply("16")}, fail("history_service_unavailable"), 1},
      {"authentication failed", {testing::status_reply("3", "authentication failed")},
       fail("history_service_unavailable"), 1},
      {"no status", {H2Response{}}, fail("history_version_unavailable"), 1},
      {"4", {testing::status_reply("4")}, fail("history_network_error"), 1},
      {"15", {testing::status_reply("15")}, fail("history_response_invalid"), 1},
  };
  for (auto& row : rows) {
    SessionWorld w;
    w.script->answers[kDiscoverIntl] = row.discovery;
    w.script->answers[kPlayer] = {testing::ok_reply("")};
    auto session = run_session(w, GameServer::en);
    auto paths = w.paths();
    auto discoveries = static_cast<std::size_t>(std::count(paths.begin(), paths.end(), kDiscoverIntl));
    EXPECT_EQ(discoveries, row.discovery_calls) << row.label;
    if (row.outcome) {
      ASSERT_TRUE(session) << row.label << ": " << session.error();
      EXPECT_EQ(session->version, *row.outcome) << row.label;
      EXPECT_EQ(w.network.versions->find(GameServer::en), *row.outcome) << row.label;
    } else {
      EXPECT_EQ(session.error(), row.outcome.error()) << row.label;
      EXPECT_FALSE(w.network.versions->find(GameServer::en)) << row.label;
    }
  }
}

TEST(SessionCall, AttemptTable) {
  struct Row {
    const char* label;
    std::deque<H2Response> player;
    Result<std::string> outcome;  // the version of the successful request
    std::size_t player_calls;
    std::size_t discoveries;  // after the first one
  } rows[] = {
      {"update then ok", {testing::status_reply("9", "client update required"), testing::ok_reply("")},
       std::string("2.0.0"), 2, 1},
      {"update twice with 9", {testing::status_reply("9", "client update required")}, fail("history_network_error"), 2, 1},
      {"16 and update, then 16 and update",
       {testing::status_reply("16", "client update required")}, fail("history_session_expired"), 2, 1},
      {"authentication failed without status", {testing::status_reply("", "authentication failed")},
       fail("history_session_expired"), 1, 0},
      {"16", {testing::status_reply("16")}, fail("history_session_expired"), 1, 0},
      {"no status", {H2Response{}}, fail("history_network_error"), 1, 0},
      {"15", {testing::status_reply("15")}, fail("history_response_invalid"), 1, 0},
      {"7", {testing::status_reply("7")}, fail("history_service_unavailable"), 1, 0},
      {"3", {testing::status_reply("3")}, fail("history_network_error"), 1, 0},
  };
  for (auto& row : rows) {
    SessionWorld w;
    w.network.versions->store(GameServer::kr, "1.0.0");
    w.script->answers[kDiscoverIntl] = {recommend("2.0.0")};
    w.script->answers[kPlayer] = row.player;
    auto session = run_session(w, GameServer::kr);
    auto paths = w.paths();
    EXPECT_EQ(static_cast<std::size_t>(std::count(paths.begin(), paths.end(), kPlayer)), row.player_calls) << row.label;
    EXPECT_EQ(static_cast<std::size_t>(std::count(paths.begin(), paths.end(), kDiscoverIntl)), row.discoveries)
        << row.label;
    if (row.outcome) {
      ASSERT_TRUE(session) << row.label << ": " << session.error();
      EXPECT_EQ(session->version, *row.outcome) << row.label;
      EXPECT_EQ(w.world.server.requests().back().header("x-client-version"), *row.outcome) << row.label;
    } else {
      EXPECT_EQ(session.error(), row.outcome.error()) << row.label;
    }
  }
}

TEST(SessionCall, TransportFailureIsNotRepeated) {
  SessionWorld w;
  w.network.versions->store(GameServer::kr, "1.0.0");
  w.world.loopback->unmap("10.0.0.1", 443);
  EXPECT_EQ(run_session(w, GameServer::kr).error(), "history_network_error");
  EXPECT_EQ(w.world.loopback->attempts().size(), 1u);
}

TEST(SessionCall, FailedDiscoveryCodeComesBack) {
  SessionWorld w;
  w.script->answers[kDiscoverIntl] = {testing::status_reply("16")};
  EXPECT_EQ(run_session(w, GameServer::tw).error(), "history_service_unavailable");
  EXPECT_EQ(w.paths(), std::vector<std::string>{kDiscoverIntl});
}

}  // namespace
}  // namespace velmora::game
