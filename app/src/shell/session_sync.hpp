#pragma once
// Session sync: after a site page finished loading, the product cookies (names that, after
// "__Secure-" and then "__Host-" prefixes are trimmed, begin with "velmora.") of the loaded
// origin are copied to the other site origin, and the product cookies there that the loaded
// origin no longer holds are deleted. Both origins then carry the same session, so switching
// the origin keeps the user signed in or out alike.
//
// Only the main web view's cookie store is touched, through the framework's cookie
// operations (each posted to the main thread and awaited). No state of its own, no lock,
// no report: every failure drops that step, and the next finished load syncs afresh.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/runtime.hpp"
#include "framework/src/core/app.hpp"
#include "framework/src/core/cookie.hpp"

namespace velmora::shell {

/// One product cookie as the web view listed it: its value and where it is stored. A
/// host-only cookie (set without a Domain attribute, as the site sets its own) and a Domain
/// cookie of the same name are two cookies to the store, so a write or a deletion must name
/// the very form it means.
struct SessionCookie {
  std::string value;
  /// The host (host-only) or the domain the cookie belongs to.
  std::string domain;
  bool host_only = true;
  friend bool operator==(const SessionCookie&, const SessionCookie&) = default;
};

/// Full cookie name (prefixes included) to every cookie of that name the web view listed,
/// in listing order, names in ascending byte order. The last one listed gives the name's
/// value.
using SessionCookies = std::map<std::string, std::vector<SessionCookie>, std::less<>>;

/// One write on the target origin: a value stores the cookie, none deletes it; `domain` and
/// `host_only` name the form in which it is stored.
struct SessionWrite {
  std::string name;
  std::optional<std::string> value;
  std::string domain;
  bool host_only = true;
  friend bool operator==(const SessionWrite&, const SessionWrite&) = default;
};

/// True for a product cookie's name (see the file comment); byte comparison.
bool is_product_cookie(std::string_view name);

/// The product cookies of `listed`, by name, each name's cookies in listing order.
SessionCookies session_cookie_map(const std::vector<framework::Cookie>& listed);

/// The writes that make `target` (the cookies of the origin whose host is `target_host`)
/// hold exactly `source`'s product values: first, for every name of `source` (ascending), a
/// write of its value into each cookie of that name on the target that holds another value,
/// or, when the target has none, a new cookie on `target_host` in the form of the source's
/// (host-only stays host-only); then a deletion of each cookie of every name of `target`
/// that `source` lacks (ascending).
std::vector<SessionWrite> session_writes(const SessionCookies& source, const SessionCookies& target,
                                         std::string_view target_host);

/// The record a write hands to the web view: its name, domain and form, Path "/", Secure,
/// HttpOnly, SameSite Lax, and with a value a lifetime of 7 days (none for a deletion, whose
/// value is empty).
framework::Cookie session_cookie_record(const SessionWrite& write);

/// Main thread (the page-load hook): starts `sync_session` detached for the `SITE_ORIGINS`
/// entry `origin` whose page finished loading.
void spawn_session_sync(const framework::App& app, std::string origin);

// The tasks below hold the application only through weak references (the window handles
// are weak too), so a sync still waiting for the main loop never keeps the application alive.

/// The product cookies of the main web view for `origin`'s root; none when there is no main
/// window, the origin does not parse or the listing fails (an empty map is a good read).
Task<std::optional<SessionCookies>> read_session_cookies(std::weak_ptr<framework::AppShared> app, std::string origin);

/// Hands one write to the main web view; returns once it was handed over. Skipped without a
/// main window; failures are dropped.
Task<void> write_session_cookie(std::weak_ptr<framework::AppShared> app, SessionWrite write);

/// Syncs from `origin` to every other `SITE_ORIGINS` entry, writes awaited one by one.
Task<void> sync_session(std::weak_ptr<framework::AppShared> app, std::string origin);

}  // namespace velmora::shell
