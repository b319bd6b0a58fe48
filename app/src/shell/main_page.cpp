/*
 * Decides where the main window may navigate and keeps the shared state in step with its page
 * loads. `main_page_hooks` wraps both handlers for the framework; `filter_navigation` turns the
 * verdict of `navigation_rule` into an answer, with any follow-up work as a deferred action.
 * `on_main_page_load` records the URL first, then splits into site pages, which drive the load
 * generation, watchdog and session sync, and local pages, which settle the pending page. Both
 * paths meet at the end of the player session, which only a finished load reaches.
 */
#include "app/src/shell/main_page.hpp"

#include <memory>

#include "app/src/bridge/caller_check.hpp"
#include "app/src/offline/local_url.hpp"
#include "app/src/offline/story_player_open.hpp"
#include "app/src/shell/app_state.hpp"
#include "app/src/shell/deep_links.hpp"
#include "app/src/shell/session_sync.hpp"
#include "app/src/shell/site_watchdog.hpp"
#include "base/url.hpp"
#include "framework/src/core/scheme.hpp"
#include "framework/src/services/opener.hpp"

namespace velmora::shell {
namespace {

std::string app_page_host() {
  auto base = parse_url(framework::app_base_url());
  return base ? std::string(base->host()) : std::string();
}

/// The scheme of `url` as written before its first ":", lower-cased; empty when it is not a
/// scheme. The engine reports some URLs that a strict parse refuses ("data:text/html,<p>"
/// keeps its "<"), and blob/data/about/asset are decided by their scheme alone.
std::string scheme_of(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (char c : url.substr(0, colon)) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && (scheme.empty() || !other)) return {};
    scheme += static_cast<char>(letter ? (c | 0x20) : c);
  }
  return scheme;
}

// Drops only the state's share: a session that is still held elsewhere lives until that holder
// lets go. Does nothing when no session is stored.
void end_player_session(AppState& state) {
  // The share is released after the lock: the session may end here.
  std::shared_ptr<const offline::PlayerSession> ended;
  {
    auto session = state.offline->session.lock();
    ended = std::exchange(*session, nullptr);
  }
}

// A URL that does not parse leaves `path` empty and matches neither page. Reaching "saves.html"
// drops the pending page on either event, so the start page does not open it again later.
void on_local_page_load(AppState& state, const framework::WebViewRef& view, const framework::PageLoadEvent& event) {
  auto parsed = parse_url(event.url);
  const std::string_view path = parsed ? std::string_view(parsed->encoded_path()) : std::string_view();
  if (path.ends_with("/saves.html")) {
    state.pending.lock()->page.reset();
  } else if (event.kind == framework::PageLoadKind::finished && path.ends_with("/index.html")) {
    // Taken before navigating, so the next finish of the start page finds nothing and stays put.
    // The lock ends with this statement and is not held during `navigate_now`. `take_pending_page`
    // empties the same slot; whichever runs first gets the page.
    auto page = std::exchange(state.pending.lock()->page, std::nullopt);
    if (page) (void)view.navigate_now(offline::local_url(*page));
  }
}

}  // namespace

NavigationRule navigation_rule(std::string_view url) {
  if (offline::is_story_player_url(url)) return NavigationRule::allow;
  if (bridge::allowed_site_origin(url)) return NavigationRule::allow;
  // Judged before the strict parse below, which would deny a "data:" URL that it cannot read.
  const std::string scheme = scheme_of(url);
  if (scheme == "blob" || scheme == "data") return NavigationRule::allow;
  if (scheme == "about" || scheme == "asset" || scheme == framework::app_scheme_name()) return NavigationRule::allow;
  auto parsed = parse_url(url);
  if (!parsed) return NavigationRule::deny;
  static const std::string app_host = app_page_host();
  // Must come before the outside rule: an http or https URL on the application's own page host
  // would otherwise be sent to the system's browser.
  if (parsed->has_authority() && parsed->encoded_host() == app_host) return NavigationRule::allow;
  if (scheme == "velmora") return NavigationRule::deep_link;
  if (scheme == "mailto" || scheme == "https" || scheme == "http") return NavigationRule::open_outside;
  return NavigationRule::deny;
}

framework::NavigationDecision filter_navigation(const framework::App& app, const framework::NavigationRequest& request) {
  std::weak_ptr<framework::AppShared> weak = app.weak();
  switch (navigation_rule(request.url)) {
    case NavigationRule::allow:
      return {};
    case NavigationRule::deep_link:
      // The action runs after this call has returned, so it owns a copy of the URL and does
      // nothing if the application has gone by then.
      return {false, [weak, url = request.url] {
                if (auto shared = weak.lock()) open_deep_link(framework::App(std::move(shared)), url);
              }};
    case NavigationRule::open_outside:
      if (!request.user_gesture) return {.allow = false};
      return {false, [weak, url = request.url] {
                if (auto shared = weak.lock()) framework::spawn_open_url(framework::App(std::move(shared)), url);
              }};
    case NavigationRule::deny:
      return {.allow = false};
  }
  // Each enumerator returns above; a value outside them is cancelled.
  return {.allow = false};
}

void on_main_page_load(const framework::App& app, const framework::WebViewRef& view,
                       const framework::PageLoadEvent& event) {
  auto state = try_app_state(app);
  if (!state) return;
  state->current_page.set(event.url);
  // Leaves before `end_player_session`, so the player's own page load does not end the session.
  if (offline::is_story_player_url(event.url)) return;
  // When this returns true the event is dealt with: no generation change, watchdog, sync or
  // session end follows.
  if (take_back_failed_site_load(view, event)) return;
  const bool finished = event.kind == framework::PageLoadKind::finished;
  if (auto origin = bridge::allowed_site_origin(event.url)) {
    std::uint64_t generation = 0;
    {
      auto load = state->site_load.lock();
      if (!finished) {
        // Only a start opens a new generation. With 4 stored, the start makes it 5 and arms the
        // watchdog for 5; the finish reads 5 again and arms the second limit for the same load.
        // The number is copied under the lock and used after it is released.
        ++load->generation;
        load->is_ready = false;
      }
      generation = load->generation;
    }
    if (!finished) {
      start_site_watchdog(app, generation, kSiteStartLimit);
      return;
    }
    start_site_watchdog(app, generation, kSiteFinishLimit);
    spawn_session_sync(app, std::move(*origin));
  } else {
    on_local_page_load(*state, view, event);
    if (!finished) return;
  }
  end_player_session(*state);
}

MainPageHooks main_page_hooks(const framework::App& app) {
  std::weak_ptr<framework::AppShared> weak = app.weak();
  MainPageHooks hooks;
  // Held weakly, so a stored hook does not keep the application alive; a load event that arrives
  // after it has gone is ignored.
  hooks.on_page_load = [weak](const framework::WebViewRef& view, const framework::PageLoadEvent& event) {
    if (auto shared = weak.lock()) on_main_page_load(framework::App(std::move(shared)), view, event);
  };
  hooks.on_navigation = [weak](const framework::NavigationRequest& request) -> framework::NavigationDecision {
    auto shared = weak.lock();
    // With no application left to run an action, plain page loads still pass, while deep links and
    // outside links are just cancelled.
    if (!shared) return {.allow = navigation_rule(request.url) == NavigationRule::allow};
    return filter_navigation(framework::App(std::move(shared)), request);
  };
  return hooks;
}

}  // namespace velmora::shell
