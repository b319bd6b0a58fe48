// The account, export and detail documents, the team package and private-field removal.
#include <gtest/gtest.h>
#include <zlib.h>

#include "base/crypto.hpp"
#include "core/src/accounts/account_summary.hpp"
#include "core/src/saves/account_document.hpp"
#include "core/src/saves/export_document.hpp"
#include "core/src/saves/private_fields.hpp"
#include "core/src/saves/team_package.hpp"
#include "tests/saves/save_fixtures.hpp"

namespace velmora {
namespace {

using testing::account_with;
using testing::at_ms;
using testing::json_object;

std::string gunzip(const Bytes& data) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  std::string out(1 << 20, '\0');
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

TEST(AccountDocument, RoundTripsEveryField) {
  GameAccount account = account_with("51234567890", "Mika", 1714566896789, std::nullopt);
  document_map_insert(account.documents, DocumentKind::permanent, StoredDocument{json_object(R"({"_x":1})"), std::nullopt});
  Json document = account_document(account);
  EXPECT_EQ(document_schema(document), "velmora-account-v1");
  EXPECT_EQ(account_file_name(account), "jp-51234567890.json");

  auto back = parse_account_document(*parse_json(write_json(document)));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->profileId, "51234567890");
  EXPECT_EQ(back->name, "Mika");
  EXPECT_EQ(back->release, Release::jp);
  ASSERT_EQ(back->documents.size(), 2u);
  EXPECT_EQ(back->documents.at(DocumentKind::cache).modifiedAt, at_ms(1714566896789));
  EXPECT_FALSE(back->documents.at(DocumentKind::permanent).modifiedAt.has_value());
  EXPECT_EQ(Json(back->documents.at(DocumentKind::cache).data), Json(account.documents.at(DocumentKind::cache).data));
}

TEST(AccountDocument, RefusesWhatIsNotOurs) {
  struct Row {
    const char* label;
    const char* text;
    const char* error;
  };
  const Row rows[] = {
      {"no schema", R"({"profileId":"1","documents":{}})", "account_schema"},
      {"export schema", R"({"schema":"velmora-game-save-v1","profileId":"1","documents":{}})", "account_schema"},
      {"path in the id", R"({"schema":"velmora-account-v1","profileId":"../1","documents":{}})", "profile_id"},
      {"empty id", R"({"schema":"velmora-account-v1","profileId":"","documents":{}})", "profile_id"},
      {"unknown release", R"({"schema":"velmora-account-v1","profileId":"1","release":"x","documents":{}})",
       "release"},
      {"unknown kind", R"({"schema":"velmora-account-v1","profileId":"1","documents":{"extra":{"data":{}}}})",
       "document_kind"},
      {"bad time",
       R"({"schema":"velmora-account-v1","profileId":"1","documents":{"cache":{"modifiedAt":"soon","data":{}}}})",
       "modified_at"},
      {"data not an object",
       R"({"schema":"velmora-account-v1","profileId":"1","documents":{"cache":{"data":[]}}})",
       "invalid type: array, expected an object for field `data`"},
      {"no documents", R"({"schema":"velmora-account-v1","profileId":"1"})", "missing field `documents`"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto account = parse_account_document(*parse_json(row.text));
    ASSERT_FALSE(account.has_value());
    EXPECT_EQ(account.error(), row.error);
  }
}

TEST(ExportDocument, LeavesTheSignInValuesBehind) {
  GameAccount account = account_with("21234567890", std::nullopt, 5, 6);
  account.documents.at(DocumentKind::cache).data["_nested"] = Json(json_object(R"({"_certification":{"a":1}})"));
  Json document = export_document(account, at_ms(1000));
  EXPECT_EQ(document_schema(document), "velmora-game-save-v1");
  EXPECT_EQ(document.find("exportedAt")->as_string(), "1970-01-01T00:00:01.000Z");
  EXPECT_EQ(export_file_name(account), "velmora-save-21234567890.json");
  std::string text = write_json(document);
  EXPECT_EQ(text.find("_certification"), std::string::npos);
  EXPECT_EQ(text.find("secret-key"), std::string::npos);

  auto back = parse_export_document(*parse_json(text));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->profileId, "21234567890");
  EXPECT_TRUE(back->documents.at(DocumentKind::persist).data.contains("_latestLive"));
  EXPECT_EQ(back->documents.at(DocumentKind::persist).modifiedAt, at_ms(6));
  EXPECT_EQ(parse_export_document(account_document(account)).error(), "export_schema");
}

TEST(TeamPackage, DecodesToTheFourLists) {
  GameAccount account = account_with("51234567890", "Mika", 1, std::nullopt);
  std::string package = team_package(account.documents);
  ASSERT_TRUE(package.starts_with("ONPKG1:"));
  auto compressed = base64_decode(std::string_view(package).substr(7));
  ASSERT_TRUE(compressed.has_value());
  auto content = parse_json(gunzip(*compressed));
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(*content, *parse_json(R"({"_memberCards":[{"_masterId":101,"_exp":5}],"_supportCards":[{"_masterId":201}],)"
                                  R"("_characters":[{"_masterId":1,"_exp":9}],"_bandItems":[{"_masterId":7,"_level":2}]})"));
  EXPECT_EQ(package, team_package(account.documents));  // same save, same text

  GameAccount no_cache = account_with("51234567890", std::nullopt, std::nullopt, 1);
  auto empty = parse_json(gunzip(*base64_decode(std::string_view(team_package(no_cache.documents)).substr(7))));
  EXPECT_EQ(write_json(*empty), R"({"_memberCards":[],"_supportCards":[],"_characters":[],"_bandItems":[]})");
}

// Private members at depth 3, inside arrays, in all four parts; neighbours survive.
TEST(SaveDetail, RemovesPrivateFieldsAtEveryDepth) {
  GameAccount account{"51234567890", "Mika", Release::intl_official, {}};
  document_map_insert(
      account.documents, DocumentKind::cache,
      StoredDocument{json_object(R"({"_player":{"_name":"Mika","_nameplate":"gold","_friends":[{"_friendProfile":{"x":1},)"
                                 R"("_id":4,"_deep":{"_more":{"_accountId":"a","_keep":1}}}]},)"
                                 R"("_chatRead":[1],"_volume":3,"_list":[[{"_password":"p","_ok":true}]]})"),
                     at_ms(1714566896789)});
  document_map_insert(account.documents, DocumentKind::persist,
                      StoredDocument{json_object(R"({"_certification":{"_playerId":"51234567890","_authorizationKey":"k"},)"
                                                 R"("_live":{"_a":{"_cpServerId":1,"_b":2}}})"),
                                     std::nullopt});
  document_map_insert(account.documents, DocumentKind::permanent,
                      StoredDocument{json_object(R"({"_rows":[{"_world_room_id":1,"_accountid":2,"_r":3}],"_hasPassword":true})"),
                                     std::nullopt});
  Json detail = save_detail_document(account);
  EXPECT_EQ(*detail.find("player"),
            *parse_json(R"({"_nameplate":"gold","_friends":[{"_id":4,"_deep":{"_more":{"_keep":1}}}]})"));
  EXPECT_EQ(*detail.find("settings"), *parse_json(R"({"_volume":3,"_list":[[{"_ok":true}]]})"));
  EXPECT_EQ(*detail.find("persist"), *parse_json(R"({"_live":{"_a":{"_b":2}}})"));
  EXPECT_EQ(*detail.find("permanent"), *parse_json(R"({"_rows":[{"_r":3}]})"));
  EXPECT_EQ(detail.find("release")->as_string(), "com.bilibili.sirius.official");
  EXPECT_EQ(*detail.find("summary"), play_summary(account));

  const Json& summary = *detail.find("account");
  EXPECT_EQ(write_json(summary),
            R"({"key":"jp-51234567890","name":"Mika","profileId":"51234567890","region":"JP","server":"jp",)"
            R"("rank":null,"favoriteCardId":null,"savedAt":1714566896789,"canRefresh":true,)"
            R"("release":"com.bilibili.sirius.official"})");
  // The stored account itself keeps everything.
  EXPECT_TRUE(account.documents.at(DocumentKind::persist).data.contains("_certification"));
}

TEST(SaveDetail, PartsMissingAreNull) {
  GameAccount account{"12345", std::nullopt, std::nullopt, {}};
  Json detail = save_detail_document(account);
  for (const char* part : {"player", "settings", "persist", "permanent", "release"}) {
    SCOPED_TRACE(part);
    EXPECT_TRUE(detail.find(part)->is_null());
  }
  EXPECT_EQ(write_json(*detail.find("account")),
            R"({"key":"null-12345","name":null,"profileId":"12345","server":null,"rank":null,)"
            R"("favoriteCardId":null,"savedAt":null,"canRefresh":false,"release":null})");
}

TEST(AccountSummary, RankAndFavouriteCard) {
  GameAccount account = account_with("41234567890", "Rin", 10, std::nullopt);
  Json summary = account_summary(account);
  EXPECT_EQ(summary.find("rank")->number_text(), "1");
  EXPECT_EQ(summary.find("favoriteCardId")->number_text(), "101");
  EXPECT_EQ(summary.find("region")->as_string(), "KR");
  EXPECT_EQ(summary.find("server")->as_string(), "intl");
  EXPECT_FALSE(summary.find("canRefresh")->as_bool());  // no persist document

  JsonObject& player = account.documents.at(DocumentKind::cache).data["_player"].as_object();
  player.set("_favoriteMemberCardId", 0);
  player.set("_lastLiveDeckLeaderMemberCardId", "202");
  EXPECT_EQ(account_summary(account).find("favoriteCardId")->number_text(), "202");
}

}  // namespace
}  // namespace velmora
