#include "core/src/saves/export_document.hpp"

#include "core/src/saves/account_document.hpp"

namespace velmora {
namespace {

// Removes `key` from every object at every depth.
void remove_everywhere(Json& value, std::string_view key) {
  std::vector<Json*> pending{&value};
  while (!pending.empty()) {
    Json* current = pending.back();
    pending.pop_back();
    if (current->is_array()) {
      for (Json& element : current->as_array()) pending.push_back(&element);
    } else if (current->is_object()) {
      current->as_object().erase(key);
      for (auto& member : current->as_object()) pending.push_back(&member.second);
    }
  }
}

}  // namespace

Json export_document(const GameAccount& account, UtcTime exported_at) {
  JsonObject out;
  out.set("schema", kExportSchema);
  out.set("exportedAt", format_utc(exported_at));
  write_account_members(account, out);
  Json document(std::move(out));
  remove_everywhere(document["documents"], "_certification");
  return document;
}

std::string export_file_name(const GameAccount& account) {
  return "velmora-save-" + account.profileId + ".json";
}

Result<GameAccount> parse_export_document(const Json& document) {
  if (document_schema(document) != kExportSchema) return fail("export_schema");
  return read_account_members(document);
}

}  // namespace velmora
