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
// Only the window's own page is judged: the frames inside a page (a video, an advert, a
// sign-in widget) load whatever the filter says (the framework's navigation contract). Of
// the window's own navigations, an outside link goes to the system's browser only when the
// user followed it: a page's script or a redirect that leaves the allowed pages is cancelled
// silently. Deep links are applied whoever started them (a sign-in ends with a redirect to
// one); they can do no more than any local program handing one over.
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

/// The filter's answer for a navigation of the window's own page: the rule of its URL, with
/// the deep link or the outside open (only for the user's own navigation) as the answer's
/// action once the navigation was cancelled. The action holds the application weakly.
framework::NavigationDecision filter_navigation(const framework::App& app, const framework::NavigationRequest& request);

/// The page-load handler (see the file comment).
void on_main_page_load(const framework::App& app, const framework::WebViewRef& view,
                       const framework::PageLoadEvent& event);

struct MainPageHooks {
  framework::PageLoadHook on_page_load;
  framework::NavigationHook on_navigation;
};

/// The two hooks for the main window; they hold the application weakly.
MainPageHooks main_page_hooks(const framework::App& app);

}  // namespace velmora::shell
