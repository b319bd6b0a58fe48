#include "core/src/saves/export_document.hpp"

#include "core/src/saves/account_document.hpp"
#include "core/src/saves/private_fields.hpp"

namespace velmora {
namespace {

constexpr std::string_view kCredentialFields[] = {"_certification"};

}  // namespace

Json export_document(const GameAccount& account, UtcTime exported_at) {
  JsonObject out;
  out.set("schema", kExportSchema);
  out.set("exportedAt", format_utc(exported_at));
  write_account_members(account, out);
  Json document(std::move(out));
  remove_fields_everywhere(document["documents"], kCredentialFields);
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
