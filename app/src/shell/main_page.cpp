#include "app/src/shell/main_page.hpp"

#include "app/src/config/permissions.hpp"
#include "app/src/offline/story_player_open.hpp"
#include "app/src/pages/site_origins.hpp"
#include "app/src/shell/app_state.hpp"
#include "base/url.hpp"

namespace velmora::shell {

framework::PageLoadHook main_page_load_hook(const framework::App& app) {
  std::weak_ptr<framework::AppShared> weak = app.weak();
  return [weak](const framework::WebViewRef&, const framework::PageLoadEvent& event) {
    auto shared = weak.lock();
    if (!shared) return;
    auto state = try_app_state(framework::App(std::move(shared)));
    if (!state) return;
    state->current_page.set(event.url);
    if (event.kind != framework::PageLoadKind::finished || offline::is_story_player_url(event.url)) return;
    // The share is released after the lock: the session may end here.
    std::shared_ptr<const offline::PlayerSession> ended;
    {
      auto session = state->offline->session.lock();
      ended = std::exchange(*session, nullptr);
    }
  };
}

framework::NavigationHook main_navigation_filter() {
  return [](std::string_view url) {
    if (config::is_local_page(url) || offline::is_story_player_url(url)) return true;
    auto parsed = parse_url(url);
    if (!parsed) return false;
    auto origin = url_origin(*parsed);
    for (std::string_view site : SITE_ORIGINS) {
      if (origin && *origin == site) return true;
    }
    return false;
  };
}

}  // namespace velmora::shell
