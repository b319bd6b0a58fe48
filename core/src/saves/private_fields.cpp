#include "core/src/saves/private_fields.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace velmora {
namespace {

using Names = std::span<const std::string_view>;

// Erases first and only then hands the children on: erasing moves the later members, so
// pointers taken before it would dangle.
void strip_members(JsonObject& object, Names names, std::vector<Json*>& pending) {
  std::vector<std::string> doomed;
  for (const auto& member : object) {
    if (std::find(names.begin(), names.end(), member.first) != names.end()) doomed.push_back(member.first);
  }
  for (const std::string& key : doomed) object.erase(key);
  for (auto& member : object) pending.push_back(&member.second);
}

// An explicit stack: a save nested as deep as the parser allows must not recurse that deep.
void strip(std::vector<Json*> pending, Names names) {
  while (!pending.empty()) {
    Json* value = pending.back();
    pending.pop_back();
    if (value->is_array()) {
      for (Json& element : value->as_array()) pending.push_back(&element);
    } else if (value->is_object()) {
      strip_members(value->as_object(), names, pending);
    }
  }
}

}  // namespace

void remove_fields_everywhere(Json& value, std::span<const std::string_view> names) { strip({&value}, names); }

void remove_private_fields(Json& value) { remove_fields_everywhere(value, kPrivateSaveFields); }

void remove_private_fields(JsonObject& object) {
  std::vector<Json*> pending;
  strip_members(object, kPrivateSaveFields, pending);
  strip(std::move(pending), kPrivateSaveFields);
}

}  // namespace velmora
