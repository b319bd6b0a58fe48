#pragma once
// Small save documents shared by the suites of this folder.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/json.hpp"
#include "core/src/saves/game_account.hpp"

namespace velmora::testing {

inline JsonObject json_object(std::string_view text) {
  auto parsed = parse_json(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  if (!parsed || !parsed->is_object()) return {};
  return parsed->as_object();
}

inline UtcTime at_ms(std::int64_t ms) { return UtcTime{std::chrono::milliseconds{ms}}; }

/// A cache document as the game writes it.
inline std::string cache_json(std::string_view name, int rank) {
  return std::string(R"({"_player":{"_name":")") + std::string(name) + R"(","_rank":)" + std::to_string(rank) +
         R"(,"_memberCards":[{"_masterId":101,"_exp":5}],"_supportCards":[{"_masterId":201}],)"
         R"("_characters":[{"_masterId":1,"_exp":9}],"_bandItems":[{"_masterId":7,"_level":2}],)"
         R"("_favoriteMemberCardId":101},"_volume":0.5})";
}

/// A persist document holding sign-in values for `player_id`.
inline std::string persist_json(std::string_view player_id) {
  return std::string(R"({"_certification":{"_playerId":")") + std::string(player_id) +
         R"(","_authorizationKey":"secret-key","_deviceId":"device-1"},"_latestLive":{"_id":3}})";
}

inline GameAccount account_with(std::string profile_id, std::optional<std::string> name,
                                std::optional<std::int64_t> cache_ms, std::optional<std::int64_t> persist_ms) {
  GameAccount account{std::move(profile_id), std::move(name), Release::jp, {}};
  if (cache_ms) {
    document_map_insert(account.documents, DocumentKind::cache,
                        StoredDocument{json_object(cache_json("cache@" + std::to_string(*cache_ms), 1)), at_ms(*cache_ms)});
  }
  if (persist_ms) {
    document_map_insert(account.documents, DocumentKind::persist,
                        StoredDocument{json_object(persist_json(account.profileId)), at_ms(*persist_ms)});
    account.documents.at(DocumentKind::persist).data.set("_stamp", *persist_ms);
  }
  return account;
}

}  // namespace velmora::testing
