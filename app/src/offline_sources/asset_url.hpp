#pragma once
// Which texts of a source story name a file that the install may fetch, and the key under
// which a fetched file becomes a resource of the chapter. A story's documents come from the
// site but name their files freely, so every reference passes the same gate before it is
// fetched: https only, no port but the default, no user info, one of the site's two hosts
// (replaced by the host the document came from), and a path inside the folders that hold
// story files. The URLs are read as a browser reads them (base/web_url.hpp), so the file
// fetched is the one the story player would ask for.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/web_url.hpp"

namespace velmora::offline {

/// Whether a text may be a reference relative to its document. When refused, only texts
/// that begin with "/" (also "//") or with "https://" in lower case are considered.
enum class RelativeUrls : bool { refused, allowed };

/// The URL to fetch for `text` found in the document at `base`, or none when the text is
/// not an acceptable asset URL: it must parse against `base`, be https with no explicit
/// port other than 443 and no user name or password, name one of the site's two hosts, and
/// have a path that `decode_scheme_path` accepts and that lies in one of the story folders
/// (runtime, objects or assets of "jp" or "intl", the gbp and sekai archives' file folders,
/// a community story's assets, the own servers' sources). A document of the gbp or sekai
/// archive (its base path under "/api/v1/garupa/bestdori/" or "/api/v1/sekai/") may name
/// files only in either archive. The result has the host of `base` and no fragment.
std::optional<WebUrl> resolve_asset_url(const WebUrl& base, std::string_view text, RelativeUrls relative);

/// The asset key of `url`: its percent-decoded path without the leading "/", then "?" and
/// the query as written (still encoded) when the URL has one, an empty one included.
/// Errors: those of `decode_scheme_path` ("path", "invalid utf-8"); never for a URL that
/// `resolve_asset_url` returned.
Result<std::string> append_query(const WebUrl& url);

}  // namespace velmora::offline
