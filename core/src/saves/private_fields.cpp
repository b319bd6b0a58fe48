#include "core/src/saves/private_fields.hpp"

#include <algorithm>
#include <vector>

namespace velmora {
namespace {

bool is_private(std::string_view key) {
  return std::find(kPrivateSaveFields.begin(), kPrivateSaveFields.end(), key) != kPrivateSaveFields.end();
}

// Erases first and only then hands the children on: erasing moves the later members, so
// pointers taken before it would dangle.
void strip_members(JsonObject& object, std::vector<Json*>& pending) {
  std::vector<std::string> doomed;
  for (const auto& member : object) {
    if (is_private(member.first)) doomed.push_back(member.first);
  }
  for (const std::string& key : doomed) object.erase(key);
  for (auto& member : object) pending.push_back(&member.second);
}

// An explicit stack: a save nested as deep as the parser allows must not recurse that deep.
void strip(std::vector<Json*> pending) {
  while (!pending.empty()) {
    Json* value = pending.back();
    pending.pop_back();
    if (value->is_array()) {
      for (Json& element : value->as_array()) pending.push_back(&element);
    } else if (value->is_object()) {
      strip_members(value->as_object(), pending);
    }
  }
}

}  // namespace

void remove_private_fields(Json& value) { strip({&value}); }

void remove_private_fields(JsonObject& object) {
  std::vector<Json*> pending;
  strip_members(object, pending);
  strip(std::move(pending));
}

}  // namespace velmora
