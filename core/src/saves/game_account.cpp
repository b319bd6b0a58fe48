#include "core/src/saves/game_account.hpp"

namespace velmora {

std::string_view document_kind_name(DocumentKind kind) noexcept {
  switch (kind) {
    case DocumentKind::cache: return "cache";
    case DocumentKind::persist: return "persist";
    case DocumentKind::permanent: return "permanent";
  }
  return "cache";
}

std::optional<DocumentKind> document_kind_from_name(std::string_view name) noexcept {
  for (DocumentKind kind : kDocumentKinds) {
    if (document_kind_name(kind) == name) return kind;
  }
  return std::nullopt;
}

void document_map_insert(DocumentMap& documents, DocumentKind kind, StoredDocument document) {
  documents.insert_or_assign(kind, std::move(document));
}

bool document_replaces(const StoredDocument& incoming, const StoredDocument& current) noexcept {
  if (!incoming.modifiedAt) return !current.modifiedAt;
  if (!current.modifiedAt) return true;
  return *incoming.modifiedAt >= *current.modifiedAt;
}

void merge_account(GameAccount& current, GameAccount incoming) {
  for (auto& [kind, document] : incoming.documents) {
    auto found = current.documents.find(kind);
    if (found == current.documents.end() || document_replaces(document, found->second)) {
      document_map_insert(current.documents, kind, std::move(document));
    }
  }
  if (incoming.name) current.name = std::move(incoming.name);
  if (incoming.release) current.release = incoming.release;
}

}  // namespace velmora
