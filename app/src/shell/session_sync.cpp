#include "app/src/shell/session_sync.hpp"

#include <algorithm>

#include "app/src/pages/site_origins.hpp"
#include "app/src/shell/second_instance.hpp"
#include "base/url.hpp"

namespace velmora::shell {
namespace {

constexpr std::string_view kProductPrefix = "velmora.";
constexpr std::int64_t kSessionLifetimeSeconds = 7 * 24 * 60 * 60;

void trim_repeated(std::string_view& name, std::string_view prefix) {
  while (name.starts_with(prefix)) name.remove_prefix(prefix.size());
}

std::string origin_root(std::string_view origin) { return std::string(origin) + "/"; }

std::optional<framework::WebViewRef> main_webview(const std::weak_ptr<framework::AppShared>& weak) {
  auto shared = weak.lock();
  if (!shared) return std::nullopt;
  auto window = main_window(framework::App(std::move(shared)));
  if (!window) return std::nullopt;
  return window->webview();
}

}  // namespace

bool is_product_cookie(std::string_view name) {
  // "__Secure-" first: "__Host-__Secure-velmora.x" is not a product cookie.
  trim_repeated(name, "__Secure-");
  trim_repeated(name, "__Host-");
  return name.starts_with(kProductPrefix);
}

SessionCookies session_cookie_map(const std::vector<framework::Cookie>& listed) {
  SessionCookies map;
  // In listing order, so of equal names the one listed last stays.
  for (const framework::Cookie& cookie : listed) {
    if (is_product_cookie(cookie.name)) map.insert_or_assign(cookie.name, cookie.value);
  }
  return map;
}

std::vector<SessionWrite> session_writes(const SessionCookies& source, const SessionCookies& target) {
  std::vector<SessionWrite> writes;
  for (const auto& [name, value] : source) {
    auto there = target.find(name);
    if (there == target.end() || there->second != value) writes.emplace_back(name, value);
  }
  for (const auto& [name, value] : target) {
    if (!source.contains(name)) writes.emplace_back(name, std::nullopt);
  }
  return writes;
}

framework::Cookie session_cookie_record(std::string_view host, const SessionWrite& write) {
  framework::Cookie cookie;
  cookie.name = write.first;
  cookie.value = write.second.value_or("");
  cookie.domain = std::string(host);
  cookie.path.assign(1, '/');  // not from a literal: a false -Wrestrict of GCC 12 at -O3
  cookie.host_only = false;  // written with a Domain attribute
  cookie.secure = true;
  cookie.http_only = true;
  cookie.same_site = framework::SameSite::lax;
  if (write.second) cookie.max_age = kSessionLifetimeSeconds;
  return cookie;
}

void spawn_session_sync(const framework::App& app, std::string origin) {
  spawn(sync_session(app.weak(), std::move(origin)));
}

Task<std::optional<SessionCookies>> read_session_cookies(std::weak_ptr<framework::AppShared> app, std::string origin) {
  auto view = main_webview(app);
  if (!view) co_return std::nullopt;
  const std::string root = origin_root(origin);
  if (!parse_url(root)) co_return std::nullopt;
  auto listed = co_await view->cookies(root);
  if (!listed) co_return std::nullopt;
  co_return session_cookie_map(*listed);
}

Task<void> write_session_cookie(std::weak_ptr<framework::AppShared> app, std::string origin, SessionWrite write) {
  auto view = main_webview(app);
  if (!view) co_return;
  auto parsed = parse_url(origin_root(origin));
  if (!parsed || parsed->host().empty()) co_return;
  const framework::Cookie record = session_cookie_record(parsed->host(), write);
  if (write.second) {
    (void)co_await view->set_cookie(record);
  } else {
    (void)co_await view->delete_cookie(record);
  }
}

Task<void> sync_session(std::weak_ptr<framework::AppShared> app, std::string origin) {
  auto source = co_await read_session_cookies(app, origin);
  if (!source) co_return;
  for (std::string_view other : SITE_ORIGINS) {
    if (other == origin) continue;
    auto target = co_await read_session_cookies(app, std::string(other));
    if (!target) continue;
    for (SessionWrite& write : session_writes(*source, *target)) {
      co_await write_session_cookie(app, std::string(other), std::move(write));
    }
  }
}

}  // namespace velmora::shell
