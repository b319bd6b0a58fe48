#pragma once
// The main window's page-load hook and navigation filter.
//
// Every load event records the page as the current one. A site page's start arms the 45 s
// site watchdog for a new load generation (and clears the ready flag); its finish arms the
// 15 s watchdog for the same generation and starts the session sync. Loading "saves.html"
// clears the pending page; the start page, when it finishes, opens the pending page. After
// every finished load that is not the story player's, no player session stays open.
//
// The filter lets the story player, the two site origins, blob/data/about/asset URLs and the
// local pages load; "velmora" links become deep links; mailto/https/http links open with
// the system's handler; everything else is cancelled.
//
// Sub-frames: WebKitGTK asks the navigation decision for sub-frame navigations too and
// tells them apart from the main frame's nowhere, so the filter's answer applies to every
// frame (an outside frame inside a site page is simply not loaded). Handing a link to the
// system's browser, however, is only sound for a navigation the user asked for: a frame
// that a page embeds (a video, an advert) would otherwise open a browser window on every
// page load. So an outside link is handed over only while the window's page has finished
// loading; during a load (when the page's own frames load) it is cancelled silently, which
// also means a redirect to an outside host during a load is not opened. Deep links are
// applied from any frame: they can do no more than any local program handing one over.
//
// The page's document title is ignored by the framework already; no handler is needed.
// Both hooks run on the main thread; each `AppState` lock is taken alone.
#include <string_view>

#include "framework/src/core/app.hpp"

namespace velmora::shell {

/// What the filter does with a URL (first matching rule).
enum class NavigationRule { allow, deep_link, open_outside, deny };

/// The rule for `url`; pure. Schemes and hosts are compared exactly.
NavigationRule navigation_rule(std::string_view url);

/// The filter's decision and side effect: true lets the navigation go on. `page_loaded`
/// tells whether the window's current page has finished loading (see the file comment).
bool filter_navigation(const framework::App& app, std::string_view url, bool page_loaded);

/// The page-load handler (see the file comment).
void on_main_page_load(const framework::App& app, const framework::WebViewRef& view,
                       const framework::PageLoadEvent& event);

struct MainPageHooks {
  framework::PageLoadHook on_page_load;
  framework::NavigationHook on_navigation;
};

/// The two hooks for the main window; they share whether the page has finished loading
/// and hold the application weakly.
MainPageHooks main_page_hooks(const framework::App& app);

}  // namespace velmora::shell
