// Player data from the loopback game server: the reply's shape, the entries, the check
// against the save, the merge into the cache document, and the storing form.
#include "core/src/game/player_data.hpp"

#include <gtest/gtest.h>

#include "core/src/game/player_lists.hpp"
#include "core/src/saves/account_keys.hpp"
#include "core/src/saves/player_object.hpp"
#include "tests/game/player_world.hpp"
#include "tests/game/proto_message.hpp"
#include "tests/support/run_task.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmora::game {
namespace {

using testing::PlayerWorld;
using testing::ProtoMessage;
using testing::session_account;

ProtoMessage member(std::uint64_t id) { return ProtoMessage().varint(2, id).varint(3, 100); }
ProtoMessage support(std::uint64_t id) { return ProtoMessage().varint(2, id); }
ProtoMessage pair_entry(std::uint64_t id, std::uint64_t second) { return ProtoMessage().varint(1, id).varint(2, second); }

std::string reply_of(const ProtoMessage& player) { return ProtoMessage().message(1, player).text(); }
ProtoMessage one_member() { return ProtoMessage().message(2, member(10)); }

Result<GameAccount> fetch(PlayerWorld& w, const GameAccount& account) {
  return velmora::testing::run_task(fetch_player_data(w.network, account, std::nullopt));
}

std::string player_text(const GameAccount& account) {
  const JsonObject* player = player_object(account.documents);
  return player ? write_json(Json(*player)) : "none";
}

TEST(FetchPlayerData, ReplyShapeTable) {
  std::string many_members;
  for (int i = 0; i < 10'000; ++i) many_members += ProtoMessage().message(2, member(10)).text();
  struct Row {
    const char* label;
    std::string reply;
    std::optional<std::string> error;
  } rows[] = {
      {"one player message", reply_of(one_member()), std::nullopt},
      {"other fields around the player message",
       ProtoMessage().varint(3, 7).bytes(2, "x").message(1, one_member()).fixed32(5).varint(1, 4).text(), std::nullopt},
      {"player message twice", reply_of(one_member()) + reply_of(one_member()), "history_response_invalid"},
      {"field 1 only as a varint", ProtoMessage().varint(1, 5).text(), "history_response_invalid"},
      {"empty reply", "", "history_response_invalid"},
      {"reader error in the reply", reply_of(one_member()) + "\x08", "history_response_invalid"},
      {"reader error in the player", reply_of(ProtoMessage().message(2, member(10)).raw("\x0b")),
       "history_response_invalid"},
      {"reader error in an entry", reply_of(ProtoMessage().message(2, member(10).raw("\x80"))),
       "history_response_invalid"},
      {"member card without master id", reply_of(ProtoMessage().message(2, ProtoMessage().varint(3, 5))),
       "history_response_invalid"},
      {"band item with master id 0", reply_of(one_member().message(8, pair_entry(0, 1))), "history_response_invalid"},
      {"master id of 2^63 reads negative", reply_of(ProtoMessage().message(2, member(1ULL << 63))),
       "history_response_invalid"},
      {"10,000 entries", reply_of(ProtoMessage().raw(many_members)), std::nullopt},
      {"10,001 entries", reply_of(ProtoMessage().raw(many_members).message(12, pair_entry(1, 0))),
       "history_response_invalid"},
      {"list field of the wrong kind passed over", reply_of(one_member().varint(3, 9).varint(24, 1)), std::nullopt},
      {"no member cards", reply_of(ProtoMessage().message(3, support(4))), "player_data_unrecognized"},
  };
  for (const Row& row : rows) {
    PlayerWorld w;
    w.reply_message(row.reply);
    auto result = fetch(w, session_account());
    if (row.error) {
      EXPECT_EQ(result ? "success" : result.error(), *row.error) << row.label;
    } else {
      EXPECT_TRUE(result) << row.label << ": " << result.error();
    }
  }
}

TEST(FetchPlayerData, ReplyOver16MiBIsRefused) {
  std::string reply = reply_of(one_member());
  reply.resize(kPlayerReplyLimit + 1, '\0');  // trailing zero bytes would read as field 0
  EXPECT_EQ(fresh_player_object(as_bytes(reply)).error(), "history_response_invalid");
}

TEST(FetchPlayerData, EntriesInTableOrderWithLaterValuesAndZeroDefaults) {
  ProtoMessage player;
  player.message(12, pair_entry(7, 70))
      .message(2, ProtoMessage().varint(2, 10).varint(3, 1).varint(3, 2).varint(8, ~0ULL).varint(6, 99).bytes(4, "x"))
      .message(3, ProtoMessage().varint(2, 20).varint(7, 3))
      .message(13, pair_entry(5, 50))
      .message(8, pair_entry(30, 2))
      .message(24, ProtoMessage().message(1, ProtoMessage().varint(1, 76)));
  PlayerWorld w;
  w.reply_message(reply_of(player));
  auto before = std::chrono::system_clock::now();
  auto result = fetch(w, session_account());
  auto after = std::chrono::system_clock::now();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(player_text(*result),
            R"({"_memberCards":[{"_masterId":10,"_exp":2,"_awakeCount":0,"_rank":0,"_liveSkillLevel":0,)"
            R"("_performanceSkillLevel":-1}],"_supportCards":[{"_masterId":20,"_exp":0,"_rank":0,"_duplicateCount":3}],)"
            R"("_bandItems":[{"_masterId":30,"_level":2}],"_characters":[{"_masterId":7,"_exp":70}],)"
            R"("_characterFriendships":[{"_masterId":5,"_exp":50}]})");
  // Without a cache document the new one holds only "_player".
  const StoredDocument& cache = result->documents.at(DocumentKind::cache);
  EXPECT_EQ(cache.data.size(), 1u);
  ASSERT_TRUE(cache.modifiedAt);
  EXPECT_GE(*cache.modifiedAt, std::chrono::floor<std::chrono::milliseconds>(before));
  EXPECT_LE(*cache.modifiedAt, after);
  EXPECT_EQ(w.world.server.requests().at(0).header(":path"), "/app.player.PlayerService/GetPlayerData");
  EXPECT_EQ(w.world.server.requests().at(0).body, testing::grpc_frame(""));
}

TEST(FetchPlayerData, SavedMasterIdsMustComeBack) {
  struct Row {
    const char* label;
    std::string saved_player;
    ProtoMessage player;
    std::optional<std::string> error;
  } rows[] = {
      {"member 11 missing", R"({"_memberCards":[{"_masterId":10},{"_masterId":11}]})",
       ProtoMessage().message(2, member(10)), "player_data_unrecognized"},
      {"members all there", R"({"_memberCards":[{"_masterId":10},{"_masterId":11}]})",
       ProtoMessage().message(2, member(11)).message(2, member(10)).message(2, member(12)), std::nullopt},
      {"ids as strings match numbers", R"({"_memberCards":[{"_masterId":"10"}],"_supportCards":[{"_masterId":"4"}]})",
       ProtoMessage().message(2, member(10)).message(3, support(4)), std::nullopt},
      {"support card missing", R"({"_supportCards":[{"_masterId":4}]})", one_member(), "player_data_unrecognized"},
      {"saved lists without ids are not checked", R"({"_memberCards":[{"_exp":1},3],"_supportCards":"x"})",
       one_member(), std::nullopt},
  };
  for (const Row& row : rows) {
    PlayerWorld w;
    w.reply_message(reply_of(row.player));
    auto result = fetch(w, session_account(R"({"_player":)" + row.saved_player + "}"));
    if (row.error) {
      EXPECT_EQ(result ? "success" : result.error(), *row.error) << row.label;
    } else {
      EXPECT_TRUE(result) << row.label << ": " << result.error();
    }
  }
}

TEST(FetchPlayerData, MergesIntoTheSavedCacheDocument) {
  struct Row {
    const char* label;
    std::string cache;
    ProtoMessage player;
    std::string expected;  // the whole cache document
  } rows[] = {
      {"cache without a player object keeps its keys", R"({"_a":1,"_b":[2]})", one_member(),
       R"({"_a":1,"_b":[2],"_player":{"_memberCards":[{"_masterId":10,"_exp":100,"_awakeCount":0,"_rank":0,)"
       R"("_liveSkillLevel":0,"_performanceSkillLevel":0}],"_supportCards":[],"_bandItems":[],"_characters":[]}})"},
      {"saved keys keep their places, friendships stay without fresh ones",
       R"({"_player":{"_name":"P","_bandItems":[{"_masterId":3}],"_characterFriendships":[{"_masterId":1}]},"_z":0})",
       one_member(),
       R"({"_player":{"_name":"P","_bandItems":[],"_characterFriendships":[{"_masterId":1}],"_memberCards":[{"_masterId":10,)"
       R"("_exp":100,"_awakeCount":0,"_rank":0,"_liveSkillLevel":0,"_performanceSkillLevel":0}],"_supportCards":[],)"
       R"("_characters":[]},"_z":0})"},
      {"fresh friendships replace the saved ones",
       R"({"_player":{"_characterFriendships":[{"_masterId":1}]}})", one_member().message(13, pair_entry(2, 9)),
       R"({"_player":{"_characterFriendships":[{"_masterId":2,"_exp":9}],"_memberCards":[{"_masterId":10,"_exp":100,)"
       R"("_awakeCount":0,"_rank":0,"_liveSkillLevel":0,"_performanceSkillLevel":0}],"_supportCards":[],)"
       R"("_bandItems":[],"_characters":[]}})"},
  };
  for (const Row& row : rows) {
    PlayerWorld w;
    w.reply_message(reply_of(row.player));
    const GameAccount account = session_account(row.cache);
    auto result = fetch(w, account);
    ASSERT_TRUE(result) << row.label << ": " << result.error();
    EXPECT_EQ(write_json(Json(result->documents.at(DocumentKind::cache).data)), row.expected) << row.label;
    // The given account is left as it was; the other documents are copied.
    EXPECT_EQ(write_json(Json(account.documents.at(DocumentKind::cache).data)), write_json(*parse_json(row.cache)))
        << row.label;
    EXPECT_EQ(Json(result->documents.at(DocumentKind::persist).data), Json(account.documents.at(DocumentKind::persist).data));
    EXPECT_EQ(result->name, account.name);
  }
}

TEST(FetchPlayerData, NoSessionSendsNothingAndCallFailuresPassThrough) {
  PlayerWorld w;
  w.reply_message(reply_of(one_member()));
  GameAccount no_values = session_account();
  no_values.documents.erase(DocumentKind::persist);
  EXPECT_EQ(fetch(w, no_values).error(), "no_session");
  EXPECT_EQ(fetch(w, session_account(std::nullopt, "60000000001")).error(), "no_session");
  EXPECT_EQ(w.calls(), 0u);

  w.reply(testing::status_reply("16"));
  EXPECT_EQ(fetch(w, session_account()).error(), "history_session_expired");
  EXPECT_EQ(w.world.server.requests().at(0).header("x-player-credential"), "key");
}

struct SyncRow {
  const char* label;
  bool session_values;
  std::optional<std::string> reply;  // none: the call fails
  bool stored;
};

TEST(SyncPlayerData, StoresOnlyACompleteFetch) {
  const SyncRow rows[] = {
      {"refreshed and stored", true, reply_of(one_member()), true},
      {"no session values: no request", false, reply_of(one_member()), false},
      {"server failure", true, std::nullopt, false},
      {"unusable reply", true, reply_of(ProtoMessage()), false},
  };
  for (const SyncRow& row : rows) {
    velmora::testing::TempDir dir;
    AccountStore store(dir / "accounts");
    PlayerWorld w;
    w.reply(row.reply ? testing::ok_reply(*row.reply) : testing::status_reply("14"));
    GameAccount account = session_account(R"({"_player":{"_name":"P"}})");
    if (!row.session_values) account.documents.erase(DocumentKind::persist);
    const GameAccount given = account;
    GameAccount result = velmora::testing::run_task(sync_player_data(w.network, store, std::move(account)));
    auto stored = store.find(account_key(given));
    ASSERT_TRUE(stored) << row.label;
    EXPECT_EQ(stored->has_value(), row.stored) << row.label;
    if (row.stored) {
      EXPECT_EQ(player_text(result), player_text(**stored)) << row.label;
      EXPECT_NE(player_text(result), player_text(given)) << row.label;
    } else {
      EXPECT_EQ(player_text(result), player_text(given)) << row.label;
      EXPECT_EQ(result.documents.at(DocumentKind::cache).modifiedAt, std::nullopt) << row.label;
    }
    EXPECT_EQ(w.calls(), row.session_values ? 1u : 0u) << row.label;
  }
}

TEST(SyncPlayerData, StoreFailureGivesTheAccountBack) {
  velmora::testing::TempDir dir;
  AccountStore store(dir.write("accounts", "a file where the folder should be"));
  PlayerWorld w;
  w.reply_message(reply_of(one_member()));
  const GameAccount given = session_account(R"({"_player":{"_name":"P"}})");
  GameAccount result = velmora::testing::run_task(sync_player_data(w.network, store, given));
  EXPECT_EQ(player_text(result), player_text(given));
  EXPECT_EQ(w.calls(), 1u);
}

}  // namespace
}  // namespace velmora::game
