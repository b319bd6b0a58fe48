#pragma once
// The story lists of the outside story sources: one `CatalogRow` per story, the community
// list's `Shared` envelope, and the catalog `Package` a row becomes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/src/offline/catalog_records.hpp"
#include "base/error.hpp"
#include "base/json.hpp"

namespace velmora::offline {

struct CatalogRow {
  std::string id;
  Json title;
  Json group;  // null when none
  std::optional<std::string> group_id;
  std::optional<std::string> thumbnail;
  std::uint64_t bytes = 0;

  friend bool operator==(const CatalogRow&, const CatalogRow&) = default;
};

/// The community list: {"stories": [...]} or [[...]].
struct Shared {
  std::vector<CatalogRow> stories;
};

/// Reads {"id","title","group","groupId","thumbnail","bytes"} ("id" and "title" required;
/// "coverUrl" stands for "thumbnail", and giving both fails with "duplicate field
/// `thumbnail`") or the array of at least the first two. Errors: the JSON reader's messages.
Result<CatalogRow> deserialize_catalog_row(const Json& value);
/// Errors: the JSON reader's messages ("missing field `stories`" among them).
Result<Shared> deserialize_shared(const Json& value);
/// A bare JSON array of rows. Errors: the JSON reader's messages.
Result<std::vector<CatalogRow>> deserialize_catalog_rows(const Json& value);

/// The package of one story: the row's id, title, bytes, group, groupId and thumbnail, an
/// empty manifest, and one episode with the row's id, title and thumbnail.
Package package_from_row(const CatalogRow& row);

}  // namespace velmora::offline
