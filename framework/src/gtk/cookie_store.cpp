/*
 * Moves cookies between the program's Cookie and libsoup's SoupCookie and runs WebKit's
 * asynchronous list, add and delete operations on them. Each public function packs its callback
 * into a heap object that travels as the operation's user data, and the completion handler takes
 * it back, so it is freed on success and on failure. Deleting is a chain: all cookies are read,
 * the matches are copied into a DeleteRun, and delete_next removes them one by one until none is
 * left or one fails.
 */
#include "framework/src/gtk/cookie_store.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <utility>

namespace velmora::framework::gtk {

namespace {

// libsoup keeps a Domain cookie's domain with a leading dot and a host-only one without.
Cookie from_soup(SoupCookie* soup) {
  Cookie cookie;
  cookie.name = soup_cookie_get_name(soup);
  cookie.value = soup_cookie_get_value(soup);
  std::string domain = soup_cookie_get_domain(soup);
  // ".example.com" gives domain "example.com" with host_only false, and "example.com" stays as it
  // is with host_only true. An empty domain counts as host-only, which also keeps front() off an
  // empty string.
  cookie.host_only = domain.empty() || domain.front() != '.';
  cookie.domain = cookie.host_only ? domain : domain.substr(1);
  const char* path = soup_cookie_get_path(soup);
  cookie.path = path ? path : "/";
  cookie.secure = soup_cookie_get_secure(soup);
  cookie.http_only = soup_cookie_get_http_only(soup);
  switch (soup_cookie_get_same_site_policy(soup)) {
    case SOUP_SAME_SITE_POLICY_NONE: cookie.same_site = SameSite::none; break;
    case SOUP_SAME_SITE_POLICY_LAX: cookie.same_site = SameSite::lax; break;
    case SOUP_SAME_SITE_POLICY_STRICT: cookie.same_site = SameSite::strict; break;
  }
  // A session cookie has no expiry date, and expires then stays unset.
  if (GDateTime* expires = soup_cookie_get_expires(soup)) {
    cookie.expires = std::chrono::system_clock::time_point(std::chrono::seconds(g_date_time_to_unix(expires)));
  }
  return cookie;
}

// The inverse of the split in from_soup. delete_cookie compares its result with libsoup's own
// domain string, so the dot rule must stay the same in both.
std::string soup_domain(const Cookie& cookie) { return cookie.host_only ? cookie.domain : "." + cookie.domain; }

SoupCookie* to_soup(const Cookie& cookie) {
  int max_age = -1;  // a session cookie
  // The lower bound keeps a negative age from being read as -1, a session cookie: -5 becomes 0,
  // which is expired at once. The upper bound prevents overflow: 3000000000 becomes 2147483647.
  if (cookie.max_age) max_age = static_cast<int>(std::clamp<std::int64_t>(*cookie.max_age, 0, INT_MAX));
  SoupCookie* soup = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), soup_domain(cookie).c_str(),
                                     cookie.path.c_str(), max_age);
  soup_cookie_set_secure(soup, cookie.secure);
  soup_cookie_set_http_only(soup, cookie.http_only);
  switch (cookie.same_site) {
    // Leaves the policy libsoup gave the new cookie.
    case SameSite::unset: break;
    case SameSite::none: soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_NONE); break;
    case SameSite::lax: soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_LAX); break;
    case SameSite::strict: soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_STRICT); break;
  }
  return soup;
}

// Takes ownership of the error: the text is copied out before the error is freed. A null error, or
// one without a message, gives the fixed text.
std::string take_message(GError* error) {
  std::string text = error && error->message ? error->message : "cookie_store_failed";
  if (error) g_error_free(error);
  return text;
}

template <class Done>
gpointer box(Done done) {
  return new Done(std::move(done));
}

// Must be called once for each box, with the same Done type, because the void pointer carries no
// type. The heap object is freed on return, after its content has been moved out.
template <class Done>
Done unbox(gpointer data) {
  std::unique_ptr<Done> owned(static_cast<Done*>(data));
  return std::move(*owned);
}

using ListDone = std::function<void(Result<std::vector<Cookie>>)>;
using VoidDone = std::function<void(Result<void>)>;

std::vector<Cookie> take_cookies(GList* list) {
  std::vector<Cookie> cookies;
  for (GList* item = list; item; item = item->next) cookies.push_back(from_soup(static_cast<SoupCookie*>(item->data)));
  // The list and its cookies belong to the caller of the finish function. from_soup has copied the
  // strings by now, so both can go; an empty list is null and gives an empty vector.
  g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  return cookies;
}

// Deletes the matching cookies one after another; the state owns the remaining ones.
struct DeleteRun {
  WebKitCookieManager* manager;
  std::vector<SoupCookie*> targets;
  VoidDone done;
  // Frees the cookies not yet tried when a failure ends the run early.
  ~DeleteRun() {
    for (auto* cookie : targets) soup_cookie_free(cookie);
  }
};

void delete_next(std::unique_ptr<DeleteRun> run) {
  if (run->targets.empty()) {
    // The callback is moved out first, so the whole state is gone before foreign code runs.
    auto done = std::move(run->done);
    run.reset();
    done({});
    return;
  }
  SoupCookie* target = run->targets.back();
  run->targets.pop_back();
  // Read before the call because run.release() is one of its arguments: arguments have no fixed
  // order, and run could already be null.
  auto* manager = run->manager;
  webkit_cookie_manager_delete_cookie(
      manager, target, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<DeleteRun> run(static_cast<DeleteRun*>(data));
        GError* error = nullptr;
        // The first failure ends the run. Cookies removed before it stay removed.
        if (!webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error)) {
          auto done = std::move(run->done);
          run.reset();
          done(fail(take_message(error)));
          return;
        }
        delete_next(std::move(run));
      },
      run.release());
  soup_cookie_free(target);
}

}  // namespace

void list_cookies(WebKitCookieManager* manager, const char* url, ListDone done) {
  webkit_cookie_manager_get_cookies(
      manager, url, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto done = unbox<ListDone>(data);
        GError* error = nullptr;
        GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
        if (error) return done(fail(take_message(error)));
        done(take_cookies(list));
      },
      box(std::move(done)));
}

void add_cookie(WebKitCookieManager* manager, const Cookie& cookie, VoidDone done) {
  SoupCookie* soup = to_soup(cookie);
  webkit_cookie_manager_add_cookie(
      manager, soup, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto done = unbox<VoidDone>(data);
        GError* error = nullptr;
        if (!webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &error)) {
          return done(fail(take_message(error)));
        }
        done({});
      },
      box(std::move(done)));
  soup_cookie_free(soup);
}

void delete_cookie(WebKitCookieManager* manager, const Cookie& cookie, VoidDone done) {
  struct Lookup {
    // A copy, since the caller's reference need not last until the lookup answers.
    Cookie wanted;
    VoidDone done;
  };
  webkit_cookie_manager_get_all_cookies(
      manager, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Lookup> lookup(static_cast<Lookup*>(data));
        auto* manager = WEBKIT_COOKIE_MANAGER(source);
        GError* error = nullptr;
        GList* list = webkit_cookie_manager_get_all_cookies_finish(manager, result, &error);
        if (error) return lookup->done(fail(take_message(error)));
        auto run = std::make_unique<DeleteRun>(DeleteRun{manager, {}, std::move(lookup->done)});
        const auto wanted_domain = soup_domain(lookup->wanted);
        for (GList* item = list; item; item = item->next) {
          auto* soup = static_cast<SoupCookie*>(item->data);
          if (lookup->wanted.name == soup_cookie_get_name(soup) && wanted_domain == soup_cookie_get_domain(soup) &&
              lookup->wanted.path == soup_cookie_get_path(soup)) {
            // Copied because the list is freed before the deletes start. The copy carries the
            // stored value, so a wanted "sid" with another value still removes it.
            run->targets.push_back(soup_cookie_copy(soup));
          }
        }
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        // With no match the run is empty and reports success at once.
        delete_next(std::move(run));
      },
      new Lookup{cookie, std::move(done)});
}

}  // namespace velmora::framework::gtk
