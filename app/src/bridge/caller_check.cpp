#include "app/src/bridge/caller_check.hpp"

#include "app/src/pages/site_origins.hpp"
#include "base/url.hpp"
#include "framework/src/core/scheme.hpp"

namespace velmora::bridge {

std::optional<std::string> allowed_site_origin(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed) return std::nullopt;
  // An opaque origin (data:, blob:, about:) has no host and so no serialised form to match.
  auto origin = url_origin(*parsed);
  if (!origin) return std::nullopt;
  for (std::string_view entry : SITE_ORIGINS) {
    if (*origin == entry) return std::string(entry);
  }
  return std::nullopt;
}

bool is_app_page_url(std::string_view url) { return framework::is_app_url(url); }

Result<CallerKind> classify_caller(std::string_view url) {
  if (allowed_site_origin(url)) return CallerKind::site;
  if (is_app_page_url(url)) return CallerKind::local;
  return fail("origin");
}

Result<void> check_method_caller(CallerKind caller, std::string_view method) {
  if (caller == CallerKind::local) {
    if (method == "saveImportOwner") return fail("origin");
    return {};
  }
  if (method.starts_with("offline") && method != "offlineStatus" && method != "offlineEnqueue") {
    return fail("origin");
  }
  return {};
}

}  // namespace velmora::bridge
