/*
 * Covers the sync of the login cookies between the site's two origins, where the origin just
 * loaded is the source and the other one is brought in line with it, deletions included. The first
 * tests take the pure steps in the order of the data: the name filter, the map of cookies by name,
 * the list of writes, and the cookie record made from a write. The later ones put cookies into the
 * headless jar, finish a page load and wait until the other origin's cookies are as expected.
 */
#include <boost/asio/use_future.hpp>

#include "app/src/shell/main_page.hpp"
#include "app/src/shell/session_sync.hpp"
#include "tests/shell/shell_app.hpp"

namespace velmora::shell::testing {
namespace {

using framework::Cookie;

TEST(SessionCookies, ProductNamesAfterThePrefixTrims) {
  struct Case {
    const char* name;
    bool product;
  };
  // The prefixes are trimmed in a fixed order, and what is left has to start with "velmora.", in
  // lower case and with the dot. From "__Secure-__Host-velmora.x" both go, but
  // "__Host-__Secure-velmora.x" loses only "__Host-" and still starts with "__Secure-".
  const Case cases[] = {
      {"velmora.session", true},
      {"velmora.", true},
      {"__Secure-velmora.session", true},
      {"__Host-velmora.session", true},
      {"__Secure-__Secure-velmora.x", true},
      {"__Secure-__Host-velmora.x", true},
      {"__Host-__Secure-velmora.x", false},  // the "__Secure-" trim runs first
      {"velmora", false},
      {"velmorax", false},
      {"Velmora.session", false},
      {"a.velmora.session", false},
      {"__secure-velmora.x", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_product_cookie(c.name), c.product) << '"' << c.name << '"';
}

TEST(SessionCookies, EveryListedCookieOfAProductNameIsKeptInListingOrder) {
  const std::vector<Cookie> listed = {
      {.name = "velmora.b", .value = "first", .domain = "velmora.app", .host_only = false},
      {.name = "other", .value = "x", .domain = "velmora.app", .host_only = true},
      {.name = "velmora.a", .value = "1", .domain = "velmora.app", .host_only = true},
      {.name = "velmora.b", .value = "second", .domain = "velmora.app", .host_only = true},
  };
  // The names come out sorted, while cookies of one name keep their listing order. session_writes
  // relies on that order, since the last one gives the value.
  EXPECT_EQ(session_cookie_map(listed),
            (SessionCookies{{"velmora.a", {{"1", "velmora.app", true}}},
                            {"velmora.b", {{"first", "velmora.app", false}, {"second", "velmora.app", true}}}}));
}

TEST(SessionCookies, WritesKeepTheFormOfTheCookiesTheyReplace) {
  // An empty value is still a value: velmora.c is copied as an empty cookie, and only a name that
  // is absent here leads to deletions.
  const SessionCookies source = {
      {"velmora.a", {{"1", "velmora.app", true}}},
      {"velmora.b", {{"old", "velmora.app", false}, {"2", "velmora.app", true}}},  // the last one counts
      {"velmora.c", {{"", "velmora.app", true}}},
      {"velmora.e", {{"5", "velmora.app", false}}},
  };
  const SessionCookies target = {
      {"velmora.a", {{"1", "cn.velmora.app", true}}},
      // A copy once written beside the site's own cookie: both are brought to the value.
      {"velmora.b", {{"stale", "cn.velmora.app", false}, {"2", "cn.velmora.app", true}, {"x", "velmora.app", false}}},
      {"velmora.d", {{"x", "cn.velmora.app", true}, {"y", "cn.velmora.app", false}}},
      {"velmora.0", {{"y", "cn.velmora.app", true}}},
  };
  // Copies come first, then deletions, each in name order. velmora.a already has its value, so its
  // different domain causes no write. For velmora.b the value is "2": the stale copy and the "x"
  // are rewritten, each with its own domain and form, and the copy that holds "2" is left out.
  // velmora.d has no source, so both of its forms need a deletion of their own.
  const std::vector<SessionWrite> expected = {
      {"velmora.b", "2", "cn.velmora.app", false},
      {"velmora.b", "2", "velmora.app", false},
      {"velmora.c", "", "cn.velmora.app", true},  // missing there: the source's form on the target
      {"velmora.e", "5", "cn.velmora.app", false},
      {"velmora.0", std::nullopt, "cn.velmora.app", true},
      {"velmora.d", std::nullopt, "cn.velmora.app", true},
      {"velmora.d", std::nullopt, "cn.velmora.app", false},
  };
  EXPECT_EQ(session_writes(source, target, "cn.velmora.app"), expected);
  // Once both sides agree there is nothing to write, so further page loads leave the jar as it is.
  const SessionCookies settled = {{"velmora.a", {{"1", "velmora.app", true}}}, {"velmora.b", {{"2", "x.app", false}}}};
  EXPECT_TRUE(session_writes(settled, settled, "velmora.app").empty());
}

TEST(SessionCookies, RecordsCarryTheFixedAttributes) {
  // A "__Host-" name is accepted by browsers only with Secure, the path "/" and no Domain
  // attribute, so these fields have to hold together. The 604800 seconds are seven days.
  Cookie written = session_cookie_record({"__Host-velmora.s", "v", "cn.velmora.app", true});
  EXPECT_EQ(written, (Cookie{.name = "__Host-velmora.s", .value = "v", .domain = "cn.velmora.app", .path = "/",
                             .host_only = true, .secure = true, .http_only = true,
                             .same_site = framework::SameSite::lax, .max_age = 604800}));
  // A write without a value stands for a deletion: the record keeps name, domain and form, which
  // identify the cookie, and has an empty value and no max_age.
  Cookie deleted = session_cookie_record({"velmora.s", std::nullopt, "velmora.app", false});
  EXPECT_EQ(deleted.value, "");
  EXPECT_FALSE(deleted.host_only);
  EXPECT_EQ(deleted.max_age, std::nullopt);
  EXPECT_TRUE(deleted.secure && deleted.http_only && deleted.same_site == framework::SameSite::lax);
}

/// The application with cookies in the headless jar, synced through the page-load hook.
class SessionSync : public ShellApp {
 protected:
  void SetUp() override {
    ShellApp::SetUp();
    start();
  }
  framework::FakeCookieJar& jar() { return backend->cookie_jar(); }

  /// A host-only cookie as the site itself would set it.
  void site_cookie(const std::string& host, const std::string& name, const std::string& value) {
    // A failed ASSERT leaves only this helper, and the test itself goes on.
    ASSERT_TRUE(jar().add({.name = name, .value = value, .domain = host, .host_only = true, .secure = true}).has_value());
  }
  /// name=value of the cookies that `url` gets, in name order.
  std::map<std::string, std::string> cookies_of(const std::string& url) {
    std::map<std::string, std::string> out;
    auto listed = jar().cookies_for(url);
    EXPECT_TRUE(listed.has_value());
    if (listed) {
      // Of equal names the one listed last wins here, the same choice that the sync makes.
      for (const Cookie& c : *listed) out[c.name] = c.value;
    }
    return out;
  }
  /// A site page of `origin` finishes loading; waits until `done` holds for the jar.
  void sync_from(const std::string& origin, const std::function<bool()>& done) {
    ASSERT_TRUE(backend->navigate_from_page("main", origin + "/intl/en/"));
    EXPECT_TRUE(backend->run_until(done)) << "the sync did not get there";
  }
};

TEST_F(SessionSync, CopiesOverwritesAndDeletesOnlyProductCookies) {
  // One cookie for each outcome: the session replaces a stale value, the token is new on the other
  // origin, velmora.same is equal and left alone, and theme is no product cookie. On the other
  // origin velmora.gone has no source and is deleted, while lang stays.
  site_cookie("velmora.app", "velmora.session", "s1");
  site_cookie("velmora.app", "__Secure-velmora.token", "t1");
  site_cookie("velmora.app", "velmora.same", "equal");
  site_cookie("velmora.app", "theme", "dark");
  site_cookie("cn.velmora.app", "velmora.session", "stale");
  site_cookie("cn.velmora.app", "velmora.gone", "x");
  site_cookie("cn.velmora.app", "velmora.same", "equal");  // kept as it is: no Max-Age, not HttpOnly
  site_cookie("cn.velmora.app", "lang", "ja");

  const std::map<std::string, std::string> expected = {{"__Secure-velmora.token", "t1"},
                                                       {"lang", "ja"},
                                                       {"velmora.same", "equal"},
                                                       {"velmora.session", "s1"}};
  sync_from(kSite1, [&] { return cookies_of(kSite2 + "/") == expected; });
  EXPECT_EQ(cookies_of(kSite1 + "/"), (std::map<std::string, std::string>{
                                          {"__Secure-velmora.token", "t1"}, {"theme", "dark"},
                                          {"velmora.same", "equal"}, {"velmora.session", "s1"}}))
      << "the source is left alone";
  for (const Cookie& c : jar().all()) {
    if (c.domain != "cn.velmora.app") continue;
    if (c.name == "velmora.session" || c.name == "__Secure-velmora.token") {
      EXPECT_TRUE(c.host_only) << c.name << ": the site's own cookies are host-only";
      EXPECT_TRUE(c.http_only && c.secure && c.same_site == framework::SameSite::lax) << c.name;
      EXPECT_EQ(c.path, "/");
      ASSERT_TRUE(c.expires.has_value()) << c.name;
      // Rounding to hours absorbs the small difference between the time of the write and now.
      EXPECT_EQ(std::chrono::round<std::chrono::hours>(*c.expires - backend->manual_clock().wall_now()),
                std::chrono::hours(7 * 24));
    } else if (c.name == "velmora.same" || c.name == "lang") {
      // A synced cookie gets HttpOnly and an expiry, and site_cookie sets neither, so their
      // absence shows that this one was not written again.
      EXPECT_FALSE(c.http_only) << c.name << " was written again";
      EXPECT_FALSE(c.expires.has_value()) << c.name;
    }
  }
}

TEST_F(SessionSync, AnEmptySourceSignsTheOtherOriginOut) {
  // The source can be read but holds no product cookie, which counts as signed out. A failed read
  // is a different case and deletes nothing.
  site_cookie("velmora.app", "visits", "3");
  site_cookie("cn.velmora.app", "velmora.session", "s");
  site_cookie("cn.velmora.app", "__Host-velmora.csrf", "c");
  site_cookie("cn.velmora.app", "visits", "9");
  sync_from(kSite1, [&] { return cookies_of(kSite2 + "/") == std::map<std::string, std::string>{{"visits", "9"}}; });
}

TEST_F(SessionSync, OfEqualNamesTheOneListedLastIsCopied) {
  // The jar lists equal paths oldest first: the parent-domain cookie, then the host's own.
  ASSERT_TRUE(jar().add({.name = "velmora.s", .value = "parent", .domain = "velmora.app", .secure = true}).has_value());
  site_cookie("cn.velmora.app", "velmora.s", "own");
  // The first origin sees just the parent-domain cookie, so that one is overwritten in its own
  // form and its value goes from "parent" to "own".
  sync_from(kSite2, [&] { return cookies_of(kSite1 + "/") == std::map<std::string, std::string>{{"velmora.s", "own"}}; });
}

TEST_F(SessionSync, NothingIsWrittenWhenTheLoadedOriginCannotBeRead) {
  site_cookie("velmora.app", "velmora.session", "s1");
  site_cookie("cn.velmora.app", "velmora.old", "x");
  jar().fail_reads = true;
  // The sync is started directly and awaited through a future, because a run that changes nothing
  // leaves no state in the jar to wait for.
  auto done = asio::co_spawn(runtime_executor(), sync_session(app->weak(), kSite1), asio::use_future);
  wait(done);
  // cookies_of reads through the same jar, so reading has to work again before the checks.
  jar().fail_reads = false;
  // Had the failed read passed for an empty source, velmora.old would have been deleted here.
  EXPECT_EQ(cookies_of(kSite2 + "/"), (std::map<std::string, std::string>{{"velmora.old", "x"}}));
  EXPECT_EQ(cookies_of(kSite1 + "/"), (std::map<std::string, std::string>{{"velmora.session", "s1"}}));
}

TEST_F(SessionSync, OnlyAFinishedSitePageStartsASync) {
  // The session is on the first origin alone, so a sync from there would show as a copy on the
  // second.
  site_cookie("velmora.app", "velmora.session", "s1");
  ASSERT_TRUE(backend->navigate_from_page("main", framework::app_url("saves.html")));
  // The hook is called by hand to deliver a started event alone, without the finished one that a
  // navigation would bring. The pump after it gives a sync begun in error the chance to run.
  on_main_page_load(*app, *app->webview("main"), {framework::PageLoadKind::started, kSite1 + "/intl/en/"});
  backend->pump();
  site_cookie("cn.velmora.app", "velmora.mark", "m");
  // The sentinel: a finished page of the other origin syncs the other way. Had the earlier
  // events synced, velmora.session would be on both origins and survive it.
  const std::map<std::string, std::string> expected = {{"velmora.mark", "m"}};
  sync_from(kSite2, [&] { return cookies_of(kSite1 + "/") == expected; });
}

}  // namespace
}  // namespace velmora::shell::testing
