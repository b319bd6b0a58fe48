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

/// Full cookie name (prefixes included) to value, ascending byte order.
using SessionCookies = std::map<std::string, std::string, std::less<>>;

/// One write on the target origin: a value stores the cookie, none deletes it.
using SessionWrite = std::pair<std::string, std::optional<std::string>>;

/// True for a product cookie's name (see the file comment); byte comparison.
bool is_product_cookie(std::string_view name);

/// The product cookies of `listed`, in a map; of equal names the one listed last wins.
SessionCookies session_cookie_map(const std::vector<framework::Cookie>& listed);

/// The writes that make `target` hold exactly `source`'s product cookies: first every name
/// of `source` that `target` lacks or holds with another value (ascending), then a deletion
/// for every name of `target` that `source` lacks (ascending).
std::vector<SessionWrite> session_writes(const SessionCookies& source, const SessionCookies& target);

/// The record a write hands to the web view on the host `host`: Domain `host`, Path "/",
/// Secure, HttpOnly, SameSite Lax, and with a value a lifetime of 7 days (none for a
/// deletion, whose value is empty).
framework::Cookie session_cookie_record(std::string_view host, const SessionWrite& write);

/// Main thread (the page-load hook): starts `sync_session` detached for the `SITE_ORIGINS`
/// entry `origin` whose page finished loading.
void spawn_session_sync(const framework::App& app, std::string origin);

// The tasks below hold the application only through weak references (the window handles
// are weak too), so a sync still waiting for the main loop never keeps the application alive.

/// The product cookies of the main web view for `origin`'s root; none when there is no main
/// window, the origin does not parse or the listing fails (an empty map is a good read).
Task<std::optional<SessionCookies>> read_session_cookies(std::weak_ptr<framework::AppShared> app, std::string origin);

/// Hands one write for `origin` to the main web view; returns once it was handed over.
/// Skipped without a main window or a host; failures are dropped.
Task<void> write_session_cookie(std::weak_ptr<framework::AppShared> app, std::string origin, SessionWrite write);

/// Syncs from `origin` to every other `SITE_ORIGINS` entry, writes awaited one by one.
Task<void> sync_session(std::weak_ptr<framework::AppShared> app, std::string origin);

}  // namespace velmora::shell
