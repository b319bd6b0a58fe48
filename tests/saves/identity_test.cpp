// Player identity: servers, labels, keys, releases and the readers of the save's objects.
#include <gtest/gtest.h>

#include "core/src/saves/account_keys.hpp"
#include "core/src/saves/game_server.hpp"
#include "core/src/saves/player_credentials.hpp"
#include "core/src/saves/player_object.hpp"

namespace velmora {
namespace {

struct KeyRow {
  const char* label;
  const char* profile_id;
  std::optional<Release> release;
  std::optional<GameServer> server;
  std::optional<std::string_view> server_label;
  std::string key;
  std::optional<std::string> history_key;
};

TEST(AccountKeys, ServersLabelsAndKeys) {
  const KeyRow rows[] = {
      {"jp id", "51234567890", std::nullopt, GameServer::jp, "jp", "jp-51234567890",
       "1941b9516aae0dab2052bad6c2be852ae55d393a1caa67e6b1c99d5bb79db7ae-jp"},
      {"jp id beats an intl release", "51234567890", Release::intl_store, GameServer::jp, "jp", "jp-51234567890",
       "1941b9516aae0dab2052bad6c2be852ae55d393a1caa67e6b1c99d5bb79db7ae-jp"},
      {"tw id", "21234567890", std::nullopt, GameServer::tw, "intl", "intl-21234567890",
       "6a2363c8dde69409a86ba66ac4c960e277cd12fe215bd1332a0220863b7ddc14-global-hmt"},
      {"en id", "31234567890", std::nullopt, GameServer::en, "intl", "intl-31234567890",
       "3097e341e638e939cefafb6c145e3d3fb9ce4a334edd0e05c3d98b46d16c32b7-global-en"},
      {"kr id with jp release", "41234567890", Release::jp, GameServer::kr, "intl", "intl-41234567890",
       "236038c5e21269f88a604c5d635054ac44bd0eae039ade0ea5bb13f0448758a5-global-kr"},
      {"unknown first digit", "61234567890", std::nullopt, std::nullopt, std::nullopt, "null-61234567890",
       std::nullopt},
      {"unknown first digit, jp release", "61234567890", Release::jp, std::nullopt, "jp", "jp-61234567890",
       std::nullopt},
      {"10 digits", "5123456789", std::nullopt, std::nullopt, std::nullopt, "null-5123456789", std::nullopt},
      {"10 digits, official release", "5123456789", Release::intl_official, std::nullopt, "intl",
       "intl-5123456789", std::nullopt},
      {"12 digits, jp release", "512345678901", Release::jp, std::nullopt, "jp", "jp-512345678901", std::nullopt},
      {"non-digit", "5123456789a", std::nullopt, std::nullopt, std::nullopt, "null-5123456789a", std::nullopt},
      {"non-digit, store release", "5123456789a", Release::intl_store, std::nullopt, "intl", "intl-5123456789a",
       std::nullopt},
      {"empty", "", std::nullopt, std::nullopt, std::nullopt, "null-", std::nullopt},
  };
  for (const KeyRow& row : rows) {
    SCOPED_TRACE(row.label);
    GameAccount account{row.profile_id, std::nullopt, row.release, {}};
    EXPECT_EQ(player_id_server(row.profile_id), row.server);
    EXPECT_EQ(account_server_label(account), row.server_label);
    EXPECT_EQ(account_key(account), row.key);
    EXPECT_EQ(history_account_key(account), row.history_key);
  }
}

TEST(AccountKeys, Sha256HexKnownVector) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(GameServers, GroupNamesAndRegions) {
  EXPECT_EQ(game_server_group_name(GameServer::jp), "jp");
  EXPECT_EQ(game_server_group_name(GameServer::tw), "global-hmt");
  EXPECT_EQ(game_server_group_name(GameServer::en), "global-en");
  EXPECT_EQ(game_server_group_name(GameServer::kr), "global-kr");
  EXPECT_EQ(game_server_region(GameServer::jp), "JP");
  EXPECT_EQ(game_server_region(GameServer::tw), "TW/HK/MO");
  EXPECT_EQ(game_server_region(GameServer::en), "EN Regions");
  EXPECT_EQ(game_server_region(GameServer::kr), "KR");
}

TEST(Releases, TableOrderAndExactLookup) {
  EXPECT_EQ(kReleases[0].package_id, "com.bilibili.sirius.official");
  EXPECT_EQ(kReleases[1].package_id, "com.bilibili.sirius");
  EXPECT_EQ(kReleases[2].package_id, "com.bushiroad.sirius");
  EXPECT_EQ(release_from_package_id("com.bushiroad.sirius"), Release::jp);
  EXPECT_EQ(release_from_package_id("com.bilibili.sirius"), Release::intl_store);
  EXPECT_EQ(release_from_package_id("com.bilibili.sirius.official"), Release::intl_official);
  EXPECT_EQ(release_from_package_id("com.bilibili.Sirius"), std::nullopt);
  EXPECT_EQ(release_from_package_id("com.bushiroad.sirius "), std::nullopt);
  EXPECT_EQ(release_from_package_id("jp"), std::nullopt);
}

DocumentMap persist_with(const char* certification_json) {
  DocumentMap documents;
  auto data = parse_json(std::string(R"({"_certification":)") + certification_json + "}");
  EXPECT_TRUE(data.has_value());
  document_map_insert(documents, DocumentKind::persist, StoredDocument{data->as_object(), std::nullopt});
  return documents;
}

TEST(PlayerCredentials, ReadsTheCertification) {
  struct Row {
    const char* label;
    const char* certification;
    bool present;
    std::optional<std::string> device;
  };
  const Row rows[] = {
      {"all three", R"({"_playerId":"51234567890","_authorizationKey":"k","_deviceId":"d"})", true, "d"},
      {"no device", R"({"_playerId":"51234567890","_authorizationKey":"k"})", true, std::nullopt},
      {"empty device", R"({"_playerId":"51234567890","_authorizationKey":"k","_deviceId":""})", true, std::nullopt},
      {"numeric device", R"({"_playerId":"51234567890","_authorizationKey":"k","_deviceId":7})", true,
       std::nullopt},
      {"empty key", R"({"_playerId":"51234567890","_authorizationKey":""})", false, std::nullopt},
      {"numeric player id", R"({"_playerId":51234567890,"_authorizationKey":"k"})", false, std::nullopt},
      {"missing player id", R"({"_authorizationKey":"k"})", false, std::nullopt},
      {"not an object", R"("x")", false, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto credentials = player_credentials(persist_with(row.certification));
    ASSERT_EQ(credentials.has_value(), row.present);
    if (!credentials) continue;
    EXPECT_EQ(credentials->playerId, "51234567890");
    EXPECT_EQ(credentials->authorizationKey, "k");
    EXPECT_EQ(credentials->deviceId, row.device);
  }
  EXPECT_FALSE(player_credentials(DocumentMap{}).has_value());
}

TEST(PlayerObject, ListsAndMasterIds) {
  DocumentMap documents;
  EXPECT_EQ(player_object(documents), nullptr);
  EXPECT_TRUE(player_object_list(documents, "_memberCards").empty());
  auto data = parse_json(
      R"({"_player":{"_memberCards":[{"_masterId":10},1,{"_masterId":"11"},{"_exp":3},{"_masterId":"\"12\""}],)"
      R"("_items":{"a":1}}})");
  ASSERT_TRUE(data.has_value());
  document_map_insert(documents, DocumentKind::cache, StoredDocument{data->as_object(), std::nullopt});
  ASSERT_NE(player_object(documents), nullptr);
  auto rows = player_object_list(documents, "_memberCards");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[3]->find("_masterId")->as_string(), "\"12\"");
  EXPECT_TRUE(player_object_list(documents, "_items").empty());
  EXPECT_TRUE(player_object_list(documents, "_missing").empty());

  const Json* cards = player_object(documents)->find("_memberCards");
  EXPECT_EQ(collect_master_ids(cards), (std::set<std::string>{"10", "11", "\\\"12\\"}));
  EXPECT_TRUE(collect_master_ids(player_object(documents)->find("_items")).empty());
  EXPECT_TRUE(collect_master_ids(nullptr).empty());
}

TEST(PlayerObject, DocumentMapInsertReplaces) {
  DocumentMap documents;
  JsonObject first;
  first.set("a", 1);
  JsonObject second;
  second.set("b", 2);
  document_map_insert(documents, DocumentKind::permanent, StoredDocument{first, std::nullopt});
  document_map_insert(documents, DocumentKind::cache, StoredDocument{first, std::nullopt});
  document_map_insert(documents, DocumentKind::permanent, StoredDocument{second, std::nullopt});
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_EQ(documents.begin()->first, DocumentKind::cache);
  EXPECT_TRUE(documents.at(DocumentKind::permanent).data.contains("b"));
  EXPECT_FALSE(documents.at(DocumentKind::permanent).data.contains("a"));
}

}  // namespace
}  // namespace velmora
