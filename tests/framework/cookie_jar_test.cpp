/*
 * Checks which cookies the headless jar reports for an address, and how adding, removing, expiry
 * and forced errors change that. Every test starts from the same seven cookies, and the expected
 * lists depend on the order in which they were added. Time comes from a manual clock, so a cookie
 * ages only when a test advances it.
 */
#include "framework/src/headless/cookie_jar.hpp"

#include <gtest/gtest.h>

namespace velmora::framework {
namespace {

Cookie make(std::string name, std::string domain, std::string path = "/", bool host_only = false, bool secure = false) {
  Cookie cookie;
  cookie.name = std::move(name);
  cookie.value = "v";
  cookie.domain = std::move(domain);
  cookie.path = std::move(path);
  cookie.host_only = host_only;
  cookie.secure = secure;
  return cookie;
}

std::vector<std::string> names(const Result<std::vector<Cookie>>& cookies) {
  std::vector<std::string> out;
  // An error becomes a one-element list, so failures can be compared in the same way as names.
  if (!cookies) return {"error:" + cookies.error()};
  for (const auto& cookie : *cookies) out.push_back(cookie.name);
  return out;
}

class CookieJarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Cookie& cookie : {
             make("host", "example.com", "/", true),
             make("domain", "example.com"),
             make("sub", "www.example.com"),
             make("docs", "example.com", "/docs"),
             make("docs_slash", "example.com", "/docs/"),
             make("secure", "example.com", "/", false, true),
             make("ip", "127.0.0.1", "/", true),
         }) {
      ASSERT_TRUE(jar.add(cookie).has_value());
    }
  }
  // Must stay above jar: members are initialised in the order of declaration, and jar is
  // constructed from the clock.
  ManualClock clock;
  FakeCookieJar jar{clock};
};

TEST_F(CookieJarTest, MatchingTable) {
  struct Row {
    const char* url;
    std::vector<std::string> expected;  // reporting order: longer paths first, then older
  };
  const Row rows[] = {
      {"https://example.com/", {"host", "domain", "secure"}},
      {"http://example.com/", {"host", "domain"}},
      {"https://www.example.com/", {"domain", "sub", "secure"}},
      {"https://a.www.example.com/", {"domain", "sub", "secure"}},
      {"https://badexample.com/", {}},
      {"https://example.com/docs", {"docs", "host", "domain", "secure"}},
      {"https://example.com/docs/x", {"docs_slash", "docs", "host", "domain", "secure"}},
      {"https://example.com/docsearch", {"host", "domain", "secure"}},
      {"https://EXAMPLE.com", {"host", "domain", "secure"}},
      {"http://127.0.0.1:8080/", {"ip"}},
      {"http://1.127.0.0.1/", {}},
  };
  for (const Row& row : rows) EXPECT_EQ(names(jar.cookies_for(row.url)), row.expected) << row.url;
}

TEST_F(CookieJarTest, ReplaceDeleteExpireAndFail) {
  Cookie replaced = make("domain", "example.com");
  replaced.value = "new";
  ASSERT_TRUE(jar.add(replaced).has_value());
  auto listed = jar.cookies_for("http://example.com/").value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].name, "domain");  // a replacement keeps its place
  EXPECT_EQ(listed[1].value, "new");

  Cookie other_path = make("domain", "example.com", "/docs");
  ASSERT_TRUE(jar.remove(other_path).has_value());  // another path: nothing removed
  EXPECT_EQ(names(jar.cookies_for("http://example.com/")), (std::vector<std::string>{"host", "domain"}));
  ASSERT_TRUE(jar.remove(make("domain", "example.com")).has_value());
  EXPECT_EQ(names(jar.cookies_for("http://example.com/")), (std::vector<std::string>{"host"}));

  // Seven days are 604800 seconds. The cookie is still listed at 604799 and gone at 604800, so the
  // moment of expiry itself already counts as expired.
  Cookie week = make("week", "example.com");
  week.max_age = 604800;
  ASSERT_TRUE(jar.add(week).has_value());
  clock.advance(std::chrono::seconds(604799));
  EXPECT_EQ(names(jar.cookies_for("http://example.com/")), (std::vector<std::string>{"host", "week"}));
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(names(jar.cookies_for("http://example.com/")), (std::vector<std::string>{"host"}));

  // A maximum age of 0 removes the stored cookie at once. The host-only flag has to be set here
  // too, or the cookie would name a different entry.
  Cookie zero = make("host", "example.com", "/", true);
  zero.max_age = 0;
  ASSERT_TRUE(jar.add(zero).has_value());
  EXPECT_EQ(names(jar.cookies_for("http://example.com/")), std::vector<std::string>{});

  jar.fail_reads = true;
  EXPECT_EQ(names(jar.cookies_for("http://example.com/")), std::vector<std::string>{"error:cookie_read"});
  // Reads are still failing at this point; the separate error code shows that add reports the
  // write failure.
  jar.fail_writes = true;
  EXPECT_EQ(jar.add(week).error(), "cookie_write");
}

// As in the engine's store: the host-only flag is part of what names a cookie.
TEST_F(CookieJarTest, AHostOnlyAndADomainCookieOfOneNameAreTwoCookies) {
  Cookie as_domain = make("host", "example.com");
  as_domain.value = "domain";
  ASSERT_TRUE(jar.add(as_domain).has_value());
  auto values = [&] {
    std::vector<std::string> out;
    // The result needs a name of its own: looping directly over value() of the temporary would
    // leave the loop reading a destroyed list.
    const auto listed = jar.cookies_for("https://example.com/");
    for (const Cookie& cookie : listed.value()) {
      if (cookie.name == "host") out.push_back(cookie.value + (cookie.host_only ? " host-only" : " domain"));
    }
    return out;
  };
  EXPECT_EQ(values(), (std::vector<std::string>{"v host-only", "domain domain"}));

  // Replaces only its host-only namesake and keeps the first place; the domain cookie's value is
  // untouched.
  Cookie renewed = make("host", "example.com", "/", true);
  renewed.value = "renewed";
  ASSERT_TRUE(jar.add(renewed).has_value());
  EXPECT_EQ(values(), (std::vector<std::string>{"renewed host-only", "domain domain"}));

  // Removal follows the same identity: without the flag, only the domain cookie goes.
  ASSERT_TRUE(jar.remove(make("host", "example.com")).has_value());
  EXPECT_EQ(values(), (std::vector<std::string>{"renewed host-only"}));
  ASSERT_TRUE(jar.remove(make("host", "example.com", "/", true)).has_value());
  EXPECT_EQ(values(), std::vector<std::string>{});
}

}  // namespace
}  // namespace velmora::framework
