#include "app/src/shell/site_watchdog.hpp"

#include "app/src/bridge/caller_check.hpp"
#include "app/src/offline/local_url.hpp"
#include "app/src/shell/app_state.hpp"
#include "app/src/shell/second_instance.hpp"
#include "app/src/shell/site_path.hpp"
#include "base/url.hpp"

namespace velmora::shell {

std::optional<std::string> site_fallback_url(std::string_view origin, std::string_view page_url) {
  auto parsed = parse_url(page_url);
  if (!parsed) return std::nullopt;
  const std::string path = path_and_query(*parsed);
  // The start page reads both with the web platform's query parsing, so form encoding gives
  // back exactly these texts (a "%20" of the page travels as "%2520").
  return offline::local_url("index.html") + "?failed=" + form_urlencode(origin) + "&path=" + form_urlencode(path);
}

bool take_back_failed_site_load(const framework::WebViewRef& view, const framework::PageLoadEvent& event) {
  if (event.kind != framework::PageLoadKind::finished || event.failed_url.empty()) return false;
  auto origin = bridge::allowed_site_origin(event.failed_url);
  if (!origin) return false;
  auto shown = parse_url(event.url);
  if (shown && bridge::is_app_page_url(event.url) && std::string_view(shown->encoded_path()).ends_with("/index.html")) {
    return false;
  }
  auto fallback = site_fallback_url(*origin, event.failed_url);
  // Posted, not made inside the engine's own load signal, which is still ending that load.
  return fallback && view.post_navigate(std::move(*fallback));
}

void start_site_watchdog(const framework::App& app, std::uint64_t generation, std::chrono::seconds limit) {
  spawn(site_watchdog(app.weak(), generation, limit));
}

namespace {

/// Whether the load the watchdog was armed for is still the window's latest and not ready.
bool load_still_pending(const std::weak_ptr<framework::AppShared>& weak, std::uint64_t generation) {
  auto shared = weak.lock();
  if (!shared) return false;
  auto state = try_app_state(framework::App(std::move(shared)));
  if (!state) return false;
  auto load = state->site_load.lock();
  return load->generation == generation && !load->is_ready;
}

}  // namespace

Task<void> site_watchdog(std::weak_ptr<framework::AppShared> weak, std::uint64_t generation,
                         std::chrono::seconds limit) {
  Task<void> nap;
  {
    auto shared = weak.lock();
    if (!shared) co_return;
    // The clock belongs to the backend, which the app owns: the sleep is made while the app
    // is held, so it never touches a clock that is gone (such a sleep ends as cancelled).
    nap = framework::App(std::move(shared)).clock().sleep(limit);
  }
  co_await std::move(nap);
  if (!load_still_pending(weak, generation)) co_return;
  std::optional<framework::WebViewRef> view;
  {
    auto shared = weak.lock();
    if (!shared) co_return;
    auto window = main_window(framework::App(std::move(shared)));
    if (!window) co_return;
    view = window->webview();
  }
  auto url = co_await view->url();
  // A newer load (or its ready call) may have come while the address was asked for: that
  // load has its own watchdog, and this one must not take its page away.
  if (!url || !load_still_pending(weak, generation)) co_return;
  // The shown page, not the armed one, decides: a window the user moved to a local page in
  // the meantime is left alone.
  auto origin = bridge::allowed_site_origin(*url);
  if (!origin) co_return;
  auto fallback = site_fallback_url(*origin, *url);
  if (!fallback) co_return;
  (void)co_await view->navigate(std::move(*fallback));
}

}  // namespace velmora::shell
