#include "core/src/saves/save_decoder.hpp"

#include "core/src/saves/account_document.hpp"
#include "core/src/saves/export_document.hpp"

namespace velmora {
namespace {

const std::string* member_text(const JsonObject& object, std::string_view key, std::string_view member) {
  const Json* outer = object.find(key);
  const Json* inner = outer ? outer->find(member) : nullptr;
  const std::string* text = inner ? inner->if_string() : nullptr;
  return text && !text->empty() ? text : nullptr;
}

void add_own_document(ScanResult& result, Result<GameAccount> account, const SaveSource& source) {
  if (!account) {
    ++result.unreadable;
    return;
  }
  if (!account->release) account->release = source.release;
  for (auto& entry : account->documents) {
    if (!entry.second.modifiedAt) entry.second.modifiedAt = source.modified;
  }
  scan_add_account(result, source_label(source), std::move(*account));
}

void add_game_document(ScanResult& result, JsonObject object, const SaveSource& source) {
  DocumentKind kind;
  if (object.contains("_player")) {
    kind = DocumentKind::cache;
  } else if (object.contains("_certification")) {
    kind = DocumentKind::persist;
  } else {
    ++result.unreadable;
    return;
  }
  std::optional<std::string> name;
  if (const std::string* text = member_text(object, "_player", "_name")) name = *text;
  std::optional<std::string> player_id;
  if (const std::string* text = member_text(object, "_certification", "_playerId")) player_id = *text;
  StoredDocument document{std::move(object), source.modified};
  if (player_id && is_storable_profile_id(*player_id)) {
    GameAccount account{std::move(*player_id), std::move(name), source.release, {}};
    document_map_insert(account.documents, kind, std::move(document));
    scan_add_account(result, source_label(source), std::move(account));
  } else {
    scan_add_waiting(result, source_label(source), WaitingDocument{kind, std::move(document), std::move(name)});
  }
}

}  // namespace

void decode_game_save(ScanResult& result, ByteView bytes, const SaveSource& source) {
  if (bytes.size() > kMaxSaveBytes) return;
  auto parsed = parse_json(as_text(bytes));
  if (!parsed || !parsed->is_object()) return;
  std::string_view schema = document_schema(*parsed);
  if (schema == kAccountSchema) return add_own_document(result, parse_account_document(*parsed), source);
  if (schema == kExportSchema) return add_own_document(result, parse_export_document(*parsed), source);
  add_game_document(result, std::move(parsed->as_object()), source);
}

}  // namespace velmora
