#include "core/src/saves/account_document.hpp"

#include "base/json_record.hpp"
#include "base/text.hpp"
#include "core/src/saves/account_keys.hpp"

namespace velmora {
namespace {

constexpr std::string_view kAccountFields[] = {"profileId", "name", "release", "documents"};
constexpr std::string_view kDocumentFields[] = {"modifiedAt", "data"};

Result<StoredDocument> read_document(const Json& value) {
  auto record = JsonRecord::open(value, kDocumentFields, "StoredDocument");
  if (!record) return fail(record.error());
  StoredDocument document;
  auto modified = record->optional_string(0);
  if (!modified) return fail(modified.error());
  if (*modified) {
    document.modifiedAt = parse_utc(**modified);
    if (!document.modifiedAt) return fail("modified_at");
  }
  auto data = record->required(1);
  if (!data) return fail(data.error());
  if (!(*data)->is_object()) return fail(record->type_error(1, "an object"));
  document.data = (*data)->as_object();
  return document;
}

}  // namespace

bool is_storable_profile_id(std::string_view profile_id) noexcept {
  return !profile_id.empty() && profile_id.size() <= 64 && is_ascii_digits(profile_id);
}

std::string account_file_name(const GameAccount& account) { return account_key(account) + ".json"; }

std::string_view document_schema(const Json& document) noexcept {
  const Json* schema = document.find("schema");
  const std::string* text = schema ? schema->if_string() : nullptr;
  return text ? std::string_view(*text) : std::string_view();
}

void write_account_members(const GameAccount& account, JsonObject& out) {
  out.set("profileId", account.profileId);
  out.set("name", account.name ? Json(*account.name) : Json());
  out.set("release", account.release ? Json(release_package_id(*account.release)) : Json());
  JsonObject documents;
  for (const auto& [kind, document] : account.documents) {
    JsonObject entry;
    entry.set("modifiedAt", document.modifiedAt ? Json(format_utc(*document.modifiedAt)) : Json());
    entry.set("data", document.data);
    documents.set(std::string(document_kind_name(kind)), std::move(entry));
  }
  out.set("documents", std::move(documents));
}

Result<GameAccount> read_account_members(const Json& document) {
  auto record = JsonRecord::open(document, kAccountFields, "GameAccount");
  if (!record) return fail(record.error());
  GameAccount account;
  auto profile_id = record->string(0);
  if (!profile_id) return fail(profile_id.error());
  if (!is_storable_profile_id(*profile_id)) return fail("profile_id");
  account.profileId = std::move(*profile_id);
  auto name = record->optional_string(1);
  if (!name) return fail(name.error());
  account.name = std::move(*name);
  auto release = record->optional_string(2);
  if (!release) return fail(release.error());
  if (*release) {
    account.release = release_from_package_id(**release);
    if (!account.release) return fail("release");
  }
  auto documents = record->required(3);
  if (!documents) return fail(documents.error());
  const JsonObject* members = (*documents)->if_object();
  if (!members) return fail(record->type_error(3, "an object"));
  for (const auto& [name_text, value] : *members) {
    auto kind = document_kind_from_name(name_text);
    if (!kind) return fail("document_kind");
    auto stored = read_document(value);
    if (!stored) return fail(stored.error());
    document_map_insert(account.documents, *kind, std::move(*stored));
  }
  return account;
}

Json account_document(const GameAccount& account) {
  JsonObject out;
  out.set("schema", kAccountSchema);
  write_account_members(account, out);
  return out;
}

Result<GameAccount> parse_account_document(const Json& document) {
  if (document_schema(document) != kAccountSchema) return fail("account_schema");
  return read_account_members(document);
}

}  // namespace velmora
