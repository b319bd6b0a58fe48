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
  for (const framework::Cookie& cookie : listed) {
    if (is_product_cookie(cookie.name)) map[cookie.name].push_back({cookie.value, cookie.domain, cookie.host_only});
  }
  return map;
}

std::vector<SessionWrite> session_writes(const SessionCookies& source, const SessionCookies& target,
                                         std::string_view target_host) {
  std::vector<SessionWrite> writes;
  for (const auto& [name, cookies] : source) {
    const SessionCookie& wanted = cookies.back();
    auto there = target.find(name);
    if (there == target.end()) {
      writes.push_back({name, wanted.value, std::string(target_host), wanted.host_only});
      continue;
    }
    // Every cookie of the name, so that none left beside the written one holds another value.
    for (const SessionCookie& held : there->second) {
      if (held.value != wanted.value) writes.push_back({name, wanted.value, held.domain, held.host_only});
    }
  }
  for (const auto& [name, cookies] : target) {
    if (source.contains(name)) continue;
    for (const SessionCookie& held : cookies) writes.push_back({name, std::nullopt, held.domain, held.host_only});
  }
  return writes;
}

framework::Cookie session_cookie_record(const SessionWrite& write) {
  framework::Cookie cookie;
  cookie.name = write.name;
  cookie.value = write.value.value_or("");
  cookie.domain = write.domain;
  cookie.path.assign(1, '/');  // not from a literal: a false -Wrestrict of GCC 12 at -O3
  cookie.host_only = write.host_only;
  cookie.secure = true;
  cookie.http_only = true;
  cookie.same_site = framework::SameSite::lax;
  if (write.value) cookie.max_age = kSessionLifetimeSeconds;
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

Task<void> write_session_cookie(std::weak_ptr<framework::AppShared> app, SessionWrite write) {
  auto view = main_webview(app);
  if (!view) co_return;
  const framework::Cookie record = session_cookie_record(write);
  if (write.value) {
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
    auto parsed = parse_url(origin_root(other));
    if (!parsed || parsed->host().empty()) continue;
    const std::string host(parsed->host());
    auto target = co_await read_session_cookies(app, std::string(other));
    if (!target) continue;
    for (SessionWrite& write : session_writes(*source, *target, host)) {
      co_await write_session_cookie(app, std::move(write));
    }
  }
}

}  // namespace velmora::shell
