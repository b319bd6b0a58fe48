#pragma once
// The web context's persistent cookie store, through WebKit's cookie manager. Main thread
// only; every operation is asynchronous and calls `done` once, on the main thread.
#include <webkit2/webkit2.h>

#include <functional>
#include <vector>

#include "base/error.hpp"
#include "framework/src/core/cookie.hpp"

namespace velmora::framework::gtk {

/// The cookies the store would send to `url`, HttpOnly ones included.
void list_cookies(WebKitCookieManager* manager, const char* url, std::function<void(Result<std::vector<Cookie>>)> done);
/// Adds `cookie`, replacing one of the same name, domain and path.
void add_cookie(WebKitCookieManager* manager, const Cookie& cookie, std::function<void(Result<void>)> done);
/// Removes every stored cookie with the name, domain (and host-only flag) and path of
/// `cookie`, whatever its value: the engine's own delete also compares values.
void delete_cookie(WebKitCookieManager* manager, const Cookie& cookie, std::function<void(Result<void>)> done);

}  // namespace velmora::framework::gtk
