#pragma once
// Who may call which bridge method. The check runs before any method: a caller must be a
// page of one of the two site origins or a local page; every other page (the custom-scheme
// pages of the story player and covers, other sites, opaque origins) gets "origin". Then a
// few methods narrow their callers further (see `check_method_caller`).
#include <optional>
#include <string>
#include <string_view>

#include "app/src/bridge/bridge_call.hpp"
#include "base/error.hpp"

namespace velmora::bridge {

/// The `SITE_ORIGINS` entry that equals the URL's origin (scheme, "://", host and, only for
/// a port other than the scheme's default, ":" and the port), compared byte for byte in
/// table order. None for a URL that does not parse or has an opaque origin. Pure.
std::optional<std::string> allowed_site_origin(std::string_view url);

/// True when the URL is on the application's own page origin. Pure.
bool is_app_page_url(std::string_view url);

/// The caller's kind, or "origin" for a caller that may not use the bridge at all.
Result<CallerKind> classify_caller(std::string_view url);

/// The per-method rules: "saveImportOwner" only from site pages; of the offline methods site
/// pages may call only "offlineStatus" and "offlineEnqueue" (so "offlinePlay" is for local
/// pages only). Error "origin"; every other method is open to both kinds.
Result<void> check_method_caller(CallerKind caller, std::string_view method);

}  // namespace velmora::bridge
