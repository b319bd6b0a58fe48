#pragma once
// The site watchdog: every load event of a site page in the main window arms one (45 s from
// the start of the load, 15 s from its finish). When its time is up and that load is still
// the current one and has not reported ready, the main window goes back to the local start
// page with the failed origin and the shown path in the query:
// "index.html?failed=<origin>&path=<path and query>", both form-urlencoded.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/runtime.hpp"
#include "framework/src/core/app.hpp"

namespace velmora::shell {

inline constexpr std::chrono::seconds kSiteStartLimit{45};
inline constexpr std::chrono::seconds kSiteFinishLimit{15};

/// The start page's URL that reports `page_url` (a page of the site origin `origin`) as
/// failed: the path, then "?" and the query when it has one (an empty one included), still
/// percent-encoded as in the URL; the fragment is not carried. None when the URL does not
/// parse.
std::optional<std::string> site_fallback_url(std::string_view origin, std::string_view page_url);

/// Main thread (the page-load hook), for a finished main-window load that failed: when it
/// was for a page of a site origin, the window goes to that start page URL at once, since
/// the engine leaves the page the link was on standing without a word. The start page
/// itself is left alone: it tells of its own failed openings. True when the navigation was
/// posted.
bool take_back_failed_site_load(const framework::WebViewRef& view, const framework::PageLoadEvent& event);

/// Main thread (the page-load hook). Starts `site_watchdog` detached; returns at once.
void start_site_watchdog(const framework::App& app, std::uint64_t generation, std::chrono::seconds limit);

/// Sleeps `limit` on the application's clock, then takes the main window back when the load
/// `generation` is still current and not ready and the window still shows a site page. The
/// task holds only a weak reference while it sleeps, so it never keeps the application
/// alive. Every other outcome ends it silently; a failed navigation is dropped.
Task<void> site_watchdog(std::weak_ptr<framework::AppShared> app, std::uint64_t generation,
                         std::chrono::seconds limit);

}  // namespace velmora::shell
