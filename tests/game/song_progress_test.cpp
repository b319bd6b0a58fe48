// The song-progress summary: marks and saved counters from the save, and the server's mission
// counters (loopback gRPC server) only when the save holds none.
#include "core/src/game/song_progress.hpp"

#include <gtest/gtest.h>

#include "tests/game/player_world.hpp"
#include "tests/game/proto_message.hpp"
#include "tests/support/run_task.hpp"

namespace velmora::game {
namespace {

using testing::PlayerWorld;
using testing::ProtoMessage;
using testing::session_account;

std::string summary_of(PlayerWorld& w, const GameAccount& account) {
  return write_json(Json(velmora::testing::run_task(fetch_song_progress(w.network, account))));
}

ProtoMessage counter(std::uint64_t type, std::uint64_t progress) {
  return ProtoMessage().varint(1, type).varint(2, 1).varint(3, 2).varint(4, progress);
}
std::string counters_reply(const ProtoMessage& container) {
  return ProtoMessage().message(1, ProtoMessage().message(24, container)).text();
}

TEST(SongProgress, SavedCountersAreKeptAsTextAndNoRequestIsMade) {
  PlayerWorld w;
  auto account = session_account(
      R"({"_player":{"_missionCounters":[{"_type":76,"_p":1.50,"_s":"7","_n":[1],"_o":{"a":2},"_b":true},3,)"
      R"({"_type":-1E2}]}})");
  EXPECT_EQ(summary_of(w, account),
            R"({"marks":{},"missionCounters":[{"_type":"76","_p":"1.50","_s":"7","_n":[1],"_o":{"a":2},"_b":true},)"
            R"({"_type":"-1E2"}],"key":"jp-50000000001","server":"jp"})");
  EXPECT_EQ(w.calls(), 0u);
}

TEST(SongProgress, MarksFromClearedStatus) {
  PlayerWorld w;
  auto account = session_account(
      R"({"_player":{"_missionCounters":[{}],"_liveMusicResults":[)"
      R"({"_mLiveMusicId":101,"_hardClearedStatus":"25","_easyClearedStatus":9,"_expertClearedStatus":" +30 "},)"
      R"({"_mLiveMusicId":"s7","_normalClearedStatus":10,"_hardClearedStatus":19.5,"_expertClearedStatus":29},)"
      R"({"_easyClearedStatus":30},"x",)"
      R"({"_mLiveMusicId":101,"_easyClearedStatus":-40,"_hardClearedStatus":31}]}})");
  // A key seen again keeps its place and takes the later level.
  EXPECT_EQ(summary_of(w, account),
            R"({"marks":{"l.101.2":3,"l.101.3":3,"l.s7.1":1,"l.s7.3":2},"missionCounters":[{}],)"
            R"("key":"jp-50000000001","server":"jp"})");
}

TEST(SongProgress, ServerCountersWhenTheSaveHasNone) {
  struct Row {
    const char* label;
    std::string reply;
    std::string counters;  // the expected "missionCounters" and "countError" text
  } rows[] = {
      {"type 79 dropped, 146 kept",
       counters_reply(ProtoMessage().message(1, counter(79, 5)).message(1, counter(146, 6))),
       R"("missionCounters":[{"missionType":146,"param1":1,"param2":2,"progress":"6"}])"},
      {"progress of 2^63 dropped, 2^63-1 kept",
       counters_reply(ProtoMessage().message(1, counter(76, 1ULL << 63)).message(1, counter(77, (1ULL << 63) - 1))),
       R"("missionCounters":[{"missionType":77,"param1":1,"param2":2,"progress":"9223372036854775807"}])"},
      {"missing fields are 0, later ones win, others passed over",
       counters_reply(ProtoMessage().message(
           1, ProtoMessage().varint(1, 3).varint(1, 81).bytes(2, "x").fixed32(4).varint(9, 1))),
       R"("missionCounters":[{"missionType":81,"param1":0,"param2":0,"progress":"0"}])"},
      {"every player message and container, in order",
       ProtoMessage()
               .message(1, ProtoMessage().message(24, ProtoMessage().message(1, counter(102, 1))).varint(24, 1))
               .varint(1, 2)
               .message(1, ProtoMessage().message(24, ProtoMessage().message(1, counter(108, 2))))
               .text(),
       R"("missionCounters":[{"missionType":102,"param1":1,"param2":2,"progress":"1"},)"
       R"({"missionType":108,"param1":1,"param2":2,"progress":"2"}])"},
      {"empty reply", "", R"("missionCounters":[])"},
      {"reader error in a counter",
       counters_reply(ProtoMessage().message(1, counter(146, 6)).message(1, ProtoMessage().raw("\x0f"))),
       R"("missionCounters":[],"countError":"history_response_invalid")"},
      {"reader error in the reply", counters_reply(ProtoMessage().message(1, counter(146, 6))) + "\x80",
       R"("missionCounters":[],"countError":"history_response_invalid")"},
  };
  for (const Row& row : rows) {
    PlayerWorld w;
    w.reply_message(row.reply);
    auto account = session_account(R"({"_player":{"_missionCounters":[1,"two"]}})", "30000000001");
    JsonObject summary = velmora::testing::run_task(fetch_song_progress(w.network, account));
    std::string counters = R"("missionCounters":)" + write_json(*summary.find("missionCounters"));
    if (const Json* error = summary.find("countError")) counters += R"(,"countError":)" + write_json(*error);
    EXPECT_EQ(counters, row.counters) << row.label;
    EXPECT_EQ(w.calls(), 1u) << row.label;
  }
}

TEST(SongProgress, CountErrors) {
  PlayerWorld w;
  GameAccount no_values = session_account(R"({"_player":{}})");
  no_values.documents.erase(DocumentKind::persist);
  EXPECT_EQ(summary_of(w, no_values),
            R"({"marks":{},"missionCounters":[],"key":"jp-50000000001","server":"jp","countError":"no_session"})");
  GameAccount no_server = session_account(std::nullopt, "12");
  EXPECT_EQ(summary_of(w, no_server),
            R"({"marks":{},"missionCounters":[],"key":"null-12","server":null,"countError":"no_session"})");
  EXPECT_EQ(w.calls(), 0u);

  w.reply(testing::status_reply("7"));
  EXPECT_EQ(summary_of(w, session_account()),
            R"({"marks":{},"missionCounters":[],"key":"jp-50000000001","server":"jp",)"
            R"("countError":"history_service_unavailable"})");
  EXPECT_EQ(w.world.server.requests().at(0).header(":path"), "/app.player.PlayerService/GetPlayerData");
}

}  // namespace
}  // namespace velmora::game
