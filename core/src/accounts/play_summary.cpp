#include "core/src/accounts/play_summary.hpp"

#include <array>
#include <string>

#include "base/text.hpp"
#include "core/src/accounts/player_figures.hpp"
#include "core/src/saves/player_object.hpp"

namespace velmora {
namespace {

struct ClearLevel {
  std::string_view name;
  std::int64_t status;
};

// The overview's three clear levels: cleared, full combo, all perfect.
constexpr std::array<ClearLevel, 3> kClearLevels{{{"cleared", 10}, {"fullCombo", 20}, {"allPerfect", 30}}};
constexpr std::array<std::string_view, 4> kDifficulties{"easy", "normal", "hard", "expert"};

Json integer_or_null(std::optional<std::int64_t> value) { return value ? Json(*value) : Json(); }

double rating_of(const JsonObject& row) {
  const Json* value = row.find("_highScoreRating");
  if (!value) return 0;
  if (value->is_number()) return value->if_double().value_or(0);
  auto integer = json_as_i64(*value);
  return integer ? static_cast<double>(*integer) : 0;
}

Json high_score_rating(const JsonObject* player) {
  double sum = 0;
  for (const JsonObject* row : player_rows(player, "_topHighScoreRatings")) sum += rating_of(*row);
  Json total = Json::number(sum);
  return total.is_null() ? Json(0) : total;  // an overflow to infinity stays a number
}

Json clears(const JsonObject* player) {
  auto results = player_rows(player, "_liveMusicResults");
  JsonObject out;
  for (std::string_view difficulty : kDifficulties) {
    std::string field = "_";
    field += difficulty;
    field += "ClearedStatus";
    std::array<std::int64_t, kClearLevels.size()> counts{};
    for (const JsonObject* row : results) {
      std::int64_t status = player_i64(row, field).value_or(0);
      for (std::size_t level = 0; level < kClearLevels.size(); ++level) {
        if (status >= kClearLevels[level].status) ++counts[level];
      }
    }
    JsonObject levels;
    for (std::size_t level = 0; level < kClearLevels.size(); ++level) {
      levels.set(std::string(kClearLevels[level].name), counts[level]);
    }
    out.set(std::string(difficulty), std::move(levels));
  }
  return out;
}

std::int64_t events_played(const JsonObject* player) {
  std::int64_t played = 0;
  for (const JsonObject* row : player_rows(player, "_events")) {
    if (player_i64(row, "_eventPointCount").value_or(0) > 0) ++played;
  }
  return played;
}

}  // namespace

Json play_summary(const GameAccount& account) {
  const JsonObject* player = player_object(account.documents);
  const Json* vip = player ? player->find("_vip") : nullptr;
  JsonObject out;
  out.set("rank", integer_or_null(player_rank(player)));
  out.set("exp", integer_or_null(player_i64(player, "_exp")));
  out.set("highScoreRating", high_score_rating(player));
  out.set("vipRank", integer_or_null(player_i64(vip ? vip->if_object() : nullptr, "_rank")));
  out.set("memberCards", player_rows(player, "_memberCards").size());
  out.set("supportCards", player_rows(player, "_supportCards").size());
  out.set("favoriteCardId", integer_or_null(favorite_card_id(player)));
  out.set("clears", clears(player));
  out.set("eventsPlayed", events_played(player));
  return out;
}

}  // namespace velmora
