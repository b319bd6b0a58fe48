#include "core/src/accounts/player_figures.hpp"

#include "base/text.hpp"

namespace velmora {
namespace {

void object_elements(const JsonArray& array, std::vector<const JsonObject*>& rows) {
  for (const Json& element : array) {
    if (const JsonObject* row = element.if_object()) rows.push_back(row);
  }
}

}  // namespace

std::optional<std::int64_t> player_i64(const JsonObject* player, std::string_view key) {
  const Json* value = player ? player->find(key) : nullptr;
  return value ? json_as_i64(*value) : std::nullopt;
}

std::optional<std::int64_t> player_rank(const JsonObject* player) { return player_i64(player, "_rank"); }

std::optional<std::int64_t> favorite_card_id(const JsonObject* player) {
  for (std::string_view key : {"_favoriteMemberCardId", "_lastLiveDeckLeaderMemberCardId"}) {
    auto id = player_i64(player, key);
    if (id && *id > 0) return id;
  }
  return std::nullopt;
}

std::vector<const JsonObject*> player_rows(const JsonObject* player, std::string_view key) {
  std::vector<const JsonObject*> rows;
  const Json* field = player ? player->find(key) : nullptr;
  if (!field) return rows;
  if (const JsonArray* array = field->if_array()) {
    object_elements(*array, rows);
  } else if (const JsonObject* object = field->if_object()) {
    for (const auto& member : *object) {
      if (const JsonArray* array = member.second.if_array()) {
        object_elements(*array, rows);
        return rows;
      }
    }
    rows.push_back(object);
  }
  return rows;
}

}  // namespace velmora
