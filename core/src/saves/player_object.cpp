#include "core/src/saves/player_object.hpp"

namespace velmora {

const JsonObject* player_object(const DocumentMap& documents) {
  auto cache = documents.find(DocumentKind::cache);
  if (cache == documents.end()) return nullptr;
  const Json* player = cache->second.data.find("_player");
  return player ? player->if_object() : nullptr;
}

std::vector<const JsonObject*> player_object_list(const DocumentMap& documents, std::string_view key) {
  std::vector<const JsonObject*> rows;
  const JsonObject* player = player_object(documents);
  const Json* list = player ? player->find(key) : nullptr;
  const JsonArray* array = list ? list->if_array() : nullptr;
  if (!array) return rows;
  for (const Json& element : *array) {
    if (const JsonObject* row = element.if_object()) rows.push_back(row);
  }
  return rows;
}

std::set<std::string> collect_master_ids(const Json* value) {
  std::set<std::string> ids;
  const JsonArray* array = value ? value->if_array() : nullptr;
  if (!array) return ids;
  for (const Json& element : *array) {
    const Json* id = element.find("_masterId");
    if (!id) continue;
    std::string text = write_json(*id);
    std::string_view view = text;
    while (!view.empty() && view.front() == '"') view.remove_prefix(1);
    while (!view.empty() && view.back() == '"') view.remove_suffix(1);
    ids.emplace(view);
  }
  return ids;
}

}  // namespace velmora
