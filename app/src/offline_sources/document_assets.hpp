#pragma once
// Finding the files that a story document or descriptor names, and making the document name
// them the way the story player will ask for them: by root-relative path on the story
// protocol's origin, which serves the chapter's resources under the same keys.
#include "app/src/offline_sources/asset_entry.hpp"
#include "app/src/offline_sources/asset_url.hpp"
#include "base/json.hpp"
#include "base/web_url.hpp"

namespace velmora::offline {

/// Walks `value` (arrays and objects in order, except the values of members named "raw",
/// "sourceDiagnostics", "sourcePath" and "provenance", which hold the source's own data, not
/// the story's) and, for every string that `resolve_asset_url` accepts against `base` and
/// that names a file (its last path segment has a "." after its first character, or the
/// path lies under "/objects/"):
///   - a string that begins with "https://" is replaced by the URL's path and query, so the
///     stored document no longer names the site (strings already relative stay as written);
///   - the URL is added to `pending` under its asset key unless that key is already there
///     (an entry that is there, pinned or not, is kept).
/// Everything else is left alone; nothing here fails.
void collect_document_assets(Json& value, const WebUrl& base, PendingAssets& pending, RelativeUrls relative);

}  // namespace velmora::offline
