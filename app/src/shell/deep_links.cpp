#include "app/src/shell/deep_links.hpp"

#include <array>
#include <vector>

#include "app/src/bridge/caller_check.hpp"
#include "app/src/bridge/sign_in.hpp"
#include "app/src/offline/local_url.hpp"
#include "app/src/shell/app_state.hpp"
#include "app/src/shell/second_instance.hpp"
#include "app/src/shell/site_path.hpp"
#include "base/json.hpp"
#include "base/url.hpp"
#include "framework/src/services/deep_link.hpp"

namespace velmora::shell {
namespace {

constexpr std::string_view kLinkScheme = "velmora";
constexpr std::string_view kGachaHistoryPath = "/intl/en/gacha-history/";
constexpr std::array<std::string_view, 5> kLocaleSegments = {"en", "ja", "ko", "zh-CN", "zh-TW"};

std::string url_path(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed) return {};
  return std::string(parsed->encoded_path());
}

/// Steps for a site path: at once in the main window when it shows a site page (adapted to
/// that page's locale, then the window is focused), else parked for the start page.
void open_site_path(const framework::App& app, std::string path) {
  AppState& state = app_state(app);
  const std::optional<std::string> current = state.current_page.get();
  const std::optional<std::string> shown = current ? bridge::allowed_site_origin(*current) : std::nullopt;
  const auto window = main_window(app);
  if (!window || !shown) {
    state.pending_path.set(std::move(path));
    return;
  }
  const std::string target = *shown + adapt_site_path(std::move(path), locale_segment(url_path(*current)));
  // A target that does not parse is not opened; the window is still focused.
  if (parse_url(target)) (void)window->webview().navigate_now(target);
  (void)window->focus_now();
}

void open_saves_page(const framework::App& app) {
  app_state(app).pending.lock()->page = std::string(kSavesPage);
  if (auto window = main_window(app)) (void)window->webview().navigate_now(offline::local_url(kSavesPage));
}

}  // namespace

bool is_saves_link(std::string_view url) {
  auto parsed = parse_url(url);
  return parsed && parsed->scheme() == kLinkScheme && parsed->has_authority() && parsed->host() == "saves";
}

std::string_view locale_segment(std::string_view current_path) {
  if (current_path.starts_with('/')) current_path.remove_prefix(1);
  while (true) {
    const std::size_t slash = current_path.find('/');
    const std::string_view segment = current_path.substr(0, slash);
    for (std::string_view locale : kLocaleSegments) {
      if (segment == locale) return locale;
    }
    if (slash == std::string_view::npos) return "en";
    current_path.remove_prefix(slash + 1);
  }
}

std::string adapt_site_path(std::string path, std::string_view segment) {
  const std::size_t at = path.find("/en/");
  if (at == std::string::npos) return path;
  // Appended piece by piece: GCC 12 reports a false -Wrestrict for a chained operator+ at -O3.
  std::string locale(1, '/');
  locale.append(segment).push_back('/');
  path.replace(at, 4, locale);
  return path;
}

void open_deep_link(const framework::App& app, std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed) return;
  if (parsed->scheme() == kLinkScheme) {
    // Only the host chooses; path, query and fragment play no part. A link without an
    // authority has no host.
    const std::string host = parsed->has_authority() ? std::string(parsed->host()) : std::string();
    if (host == "gacha-history") {
      open_site_path(app, std::string(kGachaHistoryPath));
    } else if (host == "saves") {
      open_saves_page(app);
    } else if (host == "auth") {
      if (auto waiter = app_state(app).sign_in_waiter) bridge::complete_sign_in(*waiter, std::string(url));
    }
    return;
  }
  if (!bridge::allowed_site_origin(url)) return;
  open_site_path(app, path_and_query(*parsed));
}

void on_deep_link_event(const framework::App& app, std::string_view payload) {
  auto parsed = parse_json(payload);
  if (!parsed) return;
  const JsonArray* items = parsed->if_array();
  if (items == nullptr) return;
  std::vector<std::string> urls;
  for (const Json& item : *items) {
    const std::string* text = item.if_string();
    if (text == nullptr || !parse_url(*text)) return;  // one bad element drops the whole event
    urls.push_back(*text);
  }
  for (const std::string& url : urls) open_deep_link(app, url);
}

void set_up_deep_links(framework::App& app) {
  auto links = app.try_state<framework::DeepLinkState>();
  if (!links) return;
  (void)links->register_all(app);
  // A weak reference: the listener lives in the application's own event bus.
  std::weak_ptr<framework::AppShared> weak = app.weak();
  app.events().listen(std::string(framework::kDeepLinkEvent), [weak](const std::string& payload) {
    if (auto shared = weak.lock()) on_deep_link_event(framework::App(std::move(shared)), payload);
  });
  for (const std::string& url : links->current()) open_deep_link(app, url);
}

}  // namespace velmora::shell
