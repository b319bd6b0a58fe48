#include "core/src/saves/player_credentials.hpp"

namespace velmora {
namespace {

const std::string* non_empty_string(const JsonObject& object, std::string_view key) {
  const Json* value = object.find(key);
  const std::string* text = value ? value->if_string() : nullptr;
  return text && !text->empty() ? text : nullptr;
}

}  // namespace

std::optional<PlayerCredentials> player_credentials(const DocumentMap& documents) {
  auto persist = documents.find(DocumentKind::persist);
  if (persist == documents.end()) return std::nullopt;
  const Json* certification = persist->second.data.find("_certification");
  const JsonObject* fields = certification ? certification->if_object() : nullptr;
  if (!fields) return std::nullopt;
  const std::string* player_id = non_empty_string(*fields, "_playerId");
  const std::string* key = non_empty_string(*fields, "_authorizationKey");
  if (!player_id || !key) return std::nullopt;
  PlayerCredentials credentials{*player_id, *key, std::nullopt};
  if (const std::string* device = non_empty_string(*fields, "_deviceId")) credentials.deviceId = *device;
  return credentials;
}

}  // namespace velmora
