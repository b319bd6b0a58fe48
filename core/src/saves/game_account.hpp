#pragma once
// One saved game account and its save documents.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "core/src/saves/release.hpp"
#include "core/src/saves/utc_time.hpp"

namespace velmora {

/// The kind of a save document; the document map is ordered by this value, so the cache
/// document comes first.
enum class DocumentKind : std::uint8_t { cache = 0, persist = 1, permanent = 2 };

inline constexpr DocumentKind kDocumentKinds[] = {DocumentKind::cache, DocumentKind::persist,
                                                  DocumentKind::permanent};

/// "cache", "persist", "permanent": the member names of the documents in the account and
/// export files.
std::string_view document_kind_name(DocumentKind kind) noexcept;
std::optional<DocumentKind> document_kind_from_name(std::string_view name) noexcept;

/// One save document: a JSON object and when it was last changed, when known.
struct StoredDocument {
  JsonObject data;
  std::optional<UtcTime> modifiedAt;
};

using DocumentMap = std::map<DocumentKind, StoredDocument>;

/// One saved game account. `profileId` is the player id; `name` the player's name as the
/// save gives it; `release` the edition the save was read from.
struct GameAccount {
  std::string profileId;
  std::optional<std::string> name;
  std::optional<Release> release;
  DocumentMap documents;
};

/// Puts `document` under `kind`, replacing (and discarding) one that was there.
void document_map_insert(DocumentMap& documents, DocumentKind kind, StoredDocument document);

/// The merge rule shared by the scan and the store: whether `incoming` replaces `current`.
/// The newer `modifiedAt` wins; a document with a time beats one without; on equal times,
/// or when neither has one, the incoming document wins, since it is the later read.
bool document_replaces(const StoredDocument& incoming, const StoredDocument& current) noexcept;

/// Merges `incoming` into `current` per kind by `document_replaces`; the name and the release
/// of `incoming` win, falling back to those of `current` when it has none.
void merge_account(GameAccount& current, GameAccount incoming);

}  // namespace velmora
