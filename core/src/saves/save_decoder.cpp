#include "core/src/saves/save_decoder.hpp"

#include <vector>

#include "core/src/saves/account_document.hpp"
#include "core/src/saves/export_document.hpp"

namespace velmora {
namespace {

bool is_container(const Json& value) noexcept { return value.is_array() || value.is_object(); }

// With a work list, not recursion: a document may be nested as deep as the parser allows.
// A container counts its elements as it is taken off the list, so only containers go on it.
std::size_t count_values(const Json& document) {
  std::size_t count = 1;
  std::vector<const Json*> pending;
  if (is_container(document)) pending.push_back(&document);
  while (!pending.empty()) {
    const Json* value = pending.back();
    pending.pop_back();
    if (const JsonArray* array = value->if_array()) {
      count += array->size();
      for (const Json& element : *array) {
        if (is_container(element)) pending.push_back(&element);
      }
    } else {
      const JsonObject& object = value->as_object();
      count += object.size();
      for (const auto& member : object) {
        if (is_container(member.second)) pending.push_back(&member.second);
      }
    }
  }
  return count;
}

// Takes the document's share of the budget; false, leaving the budget as it was, when it
// does not fit.
bool spend_budget(ScanResult& result, std::size_t bytes, const Json& document) {
  if (bytes > result.budget.bytes) return false;
  std::size_t values = count_values(document);
  if (values > result.budget.values) return false;
  result.budget.bytes -= bytes;
  result.budget.values -= values;
  return true;
}

const std::string* member_text(const JsonObject& object, std::string_view key, std::string_view member) {
  const Json* outer = object.find(key);
  const Json* inner = outer ? outer->find(member) : nullptr;
  const std::string* text = inner ? inner->if_string() : nullptr;
  return text && !text->empty() ? text : nullptr;
}

void add_own_document(ScanResult& result, ByteView bytes, const Json& document, Result<GameAccount> account,
                      const SaveSource& source) {
  if (!account || !spend_budget(result, bytes.size(), document)) {
    ++result.unreadable;
    return;
  }
  if (!account->release) account->release = source.release;
  for (auto& entry : account->documents) {
    if (!entry.second.modifiedAt) entry.second.modifiedAt = source.modified;
  }
  scan_add_account(result, source_label(source), std::move(*account));
}

void add_game_document(ScanResult& result, ByteView bytes, Json parsed, const SaveSource& source) {
  DocumentKind kind;
  if (parsed.find("_player")) {
    kind = DocumentKind::cache;
  } else if (parsed.find("_certification")) {
    kind = DocumentKind::persist;
  } else {
    ++result.unreadable;
    return;
  }
  if (!spend_budget(result, bytes.size(), parsed)) {
    ++result.unreadable;
    return;
  }
  JsonObject& object = parsed.as_object();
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
  if (schema == kAccountSchema) {
    return add_own_document(result, bytes, *parsed, parse_account_document(*parsed), source);
  }
  if (schema == kExportSchema) {
    return add_own_document(result, bytes, *parsed, parse_export_document(*parsed), source);
  }
  add_game_document(result, bytes, std::move(*parsed), source);
}

}  // namespace velmora
