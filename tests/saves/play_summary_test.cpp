// The play summary: the overview's figures, counted the way the save pages count them.
#include <gtest/gtest.h>

#include "core/src/accounts/account_summary.hpp"
#include "core/src/accounts/play_summary.hpp"
#include "tests/saves/save_fixtures.hpp"

namespace velmora {
namespace {

using testing::at_ms;
using testing::json_object;

GameAccount account_with_player(std::string_view player_json) {
  GameAccount account{"51234567890", "Mika", Release::jp, {}};
  std::string cache = R"({"_player":)" + std::string(player_json) + R"(,"_volume":1})";
  document_map_insert(account.documents, DocumentKind::cache, StoredDocument{json_object(cache), at_ms(1)});
  return account;
}

const char* const kNoClears =
    R"({"easy":{"cleared":0,"fullCombo":0,"allPerfect":0},"normal":{"cleared":0,"fullCombo":0,"allPerfect":0},)"
    R"("hard":{"cleared":0,"fullCombo":0,"allPerfect":0},"expert":{"cleared":0,"fullCombo":0,"allPerfect":0}})";

TEST(PlaySummary, FiguresOfAFullSave) {
  GameAccount account = account_with_player(
      R"({"_name":"Mika","_rank":"120","_exp":98765,"_vip":{"_rank":3},"_lastLiveDeckLeaderMemberCardId":55,)"
      R"("_topHighScoreRatings":[{"_highScoreRating":100.5},{"_highScoreRating":"20"},{"_other":1},7,)"
      R"({"_highScoreRating":"x"}],)"
      R"("_memberCards":[{"_masterId":1},{"_masterId":2},null,3],)"
      R"("_supportCards":{"_count":2,"_list":[{"_masterId":9}],"_more":[{},{}]},)"
      R"("_liveMusicResults":[{"_easyClearedStatus":30,"_normalClearedStatus":20,"_expertClearedStatus":10},)"
      R"({"_easyClearedStatus":"10","_hardClearedStatus":9},{"_easyClearedStatus":20}],)"
      R"("_events":[{"_masterId":1,"_eventPointCount":0},{"_masterId":2,"_eventPointCount":500},)"
      R"({"_masterId":3,"_eventPointCount":"12"},{"_masterId":4}],)"
      R"("_friendProfile":{"_name":"Other"}})");
  EXPECT_EQ(write_json(play_summary(account)),
            R"({"rank":120,"exp":98765,"highScoreRating":120.5,"vipRank":3,"memberCards":2,"supportCards":1,)"
            R"("favoriteCardId":55,"clears":{"easy":{"cleared":3,"fullCombo":2,"allPerfect":1},)"
            R"("normal":{"cleared":1,"fullCombo":1,"allPerfect":0},"hard":{"cleared":0,"fullCombo":0,"allPerfect":0},)"
            R"("expert":{"cleared":1,"fullCombo":0,"allPerfect":0}},"eventsPlayed":2})");
}

// The rows rule of the pages: arrays give their objects, an object its first array, or
// itself; anything else no rows.
TEST(PlaySummary, RowsAsThePagesCountThem) {
  struct Row {
    const char* label;
    const char* member_cards;
    std::uint64_t count;
  };
  const Row rows[] = {
      {"array of objects and others", R"([{},1,"a",null,[],{}])", 2},
      {"object holding arrays: the first counts", R"({"_n":1,"_a":[{},{},{}],"_b":[{}]})", 3},
      {"object without arrays is one row", R"({"_masterId":1})", 1},
      {"number", "12", 0},
      {"text", R"("cards")", 0},
      {"empty array", "[]", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Json summary = play_summary(account_with_player(std::string(R"({"_memberCards":)") + row.member_cards + "}"));
    EXPECT_EQ(summary.find("memberCards")->if_u64(), row.count);
  }
}

TEST(PlaySummary, ASaveWithoutPlayerGivesNullsAndZeros) {
  const std::string expected = std::string(R"({"rank":null,"exp":null,"highScoreRating":0,"vipRank":null,)"
                                           R"("memberCards":0,"supportCards":0,"favoriteCardId":null,"clears":)") +
                               kNoClears + R"(,"eventsPlayed":0})";
  GameAccount no_cache{"51234567890", std::nullopt, std::nullopt, {}};
  EXPECT_EQ(write_json(play_summary(no_cache)), expected);
  EXPECT_EQ(write_json(play_summary(account_with_player(R"("not an object")"))), expected);
  // "_vip" that is no object, a favourite card of 0 and ids that are no integers read as absent.
  Json odd = play_summary(
      account_with_player(R"({"_vip":5,"_favoriteMemberCardId":0,"_rank":1.5,"_exp":"12 points"})"));
  EXPECT_TRUE(odd.find("vipRank")->is_null());
  EXPECT_TRUE(odd.find("favoriteCardId")->is_null());
  EXPECT_TRUE(odd.find("rank")->is_null());
  EXPECT_TRUE(odd.find("exp")->is_null());
}

TEST(PlaySummary, IsTheSaveDetailSummary) {
  GameAccount account = account_with_player(R"({"_rank":7,"_events":[{"_eventPointCount":1}]})");
  Json detail = save_detail_document(account);
  EXPECT_EQ(*detail.find("summary"), play_summary(account));
  EXPECT_EQ(detail.find("summary")->find("rank")->number_text(), "7");
  EXPECT_EQ(detail.find("account")->find("rank")->number_text(), "7");
}

}  // namespace
}  // namespace velmora
