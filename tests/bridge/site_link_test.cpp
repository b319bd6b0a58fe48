// Linking against a fake of the site's account interface on loopback TLS: the client trusts
// only the test root and reaches "velmora.app" and "cn.velmora.app" through a dialer that
// maps them to the fake.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>

#include "app/src/bridge/site_link.hpp"
#include "base/clock.hpp"
#include "base/text.hpp"
#include "core/src/net/http_response.hpp"
#include "core/src/net/tls_config.hpp"
#include "tests/bridge/bridge_app.hpp"
#include "tests/saves/save_fixtures.hpp"
#include "tests/support/loopback_dialer.hpp"
#include "tests/support/test_certs.hpp"
#include "tests/support/tls_server.hpp"

namespace velmora::bridge::testing {
namespace {

using velmora::testing::account_with;
using velmora::testing::LoopbackDialer;
using velmora::testing::TestCa;
using velmora::testing::TlsServer;
using velmora::testing::TlsSession;

constexpr std::string_view kKey = "jp-51234567890";

/// The site's account interface: answers each request with the next queued reply (or holds
/// it open when the reply is empty) and records what it received.
class FakeAccountSite {
 public:
  // One certificate covers both names, so the client's host name check passes for either origin
  // although both lead to the same server.
  explicit FakeAccountSite(const TestCa& ca)
      : server_(ca.issue({"velmora.app", "cn.velmora.app"}), [this](TlsSession& s) { return serve(s); }) {}

  void reply(std::string raw) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(raw));
  }
  struct Received {
    std::string head;
    std::string body;
  };
  // Returns a copy made under the lock, so a test can inspect it while sessions may still be
  // adding requests.
  std::vector<Received> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  const TlsServer& server() const { return server_; }
  // Set once a request has been recorded and no reply is available. The timeout test polls it to
  // know that the client is really waiting for an answer.
  std::atomic<bool> holding{false};

 private:
  // Serves one request per connection: read the head, read the body if a length is given, record
  // both, then send the queued reply and close.
  Task<void> serve(TlsSession& session) {
    Received got;
    got.head = co_await session.read_head();
    // Without a readable Content-Length the body stays empty and nothing more is read, as waiting
    // for bytes that never come would stall the session.
    if (auto length = net::header_value(got.head, "content-length")) {
      auto count = parse_u64(*length);
      if (count) got.body = co_await session.read_bytes(*count);
    }
    std::string raw;
    {
      // The lock ends with this block, before any co_await below. Held across a suspension, it
      // would block reply() and received() meanwhile, and the coroutine might resume on a
      // different thread.
      std::lock_guard lock(mutex_);
      // Recording comes before replying, so once a call has its answer the request behind it is
      // already visible in received().
      received_.push_back(got);
      if (!replies_.empty()) {
        raw = std::move(replies_.front());
        replies_.pop_front();
      }
    }
    // An empty queue leads here just as a queued empty string does, so a test that queues too few
    // replies sees a silent site and not an error reply.
    if (raw.empty()) {
      holding = true;
      co_await session.pause(std::chrono::seconds(30));
      co_return;
    }
    co_await session.write(raw);
    co_await session.close();
  }

  mutable std::mutex mutex_;
  std::deque<std::string> replies_;
  std::vector<Received> received_;
  // Declared last so that the mutex and both containers exist before the server can call serve(),
  // and are destroyed only after the server is gone.
  TlsServer server_;
};

// The status includes the reason phrase, as in "200 OK". The length is taken from the body, so
// "[]" is sent with Content-Length 2 and an empty body with 0.
std::string http(std::string_view status, std::string_view body) {
  return "HTTP/1.1 " + std::string(status) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         std::string(body);
}

class SiteLinkTest : public BridgeApp {
 protected:
  void SetUp() override {
    // Only the dialled address changes. The client still works with the real host names, so the
    // Host header, cookies and certificate check behave as they would for the site.
    dialer->map("velmora.app", 443, site.server().endpoint());
    dialer->map("cn.velmora.app", 443, site.server().endpoint());
    build([this](BridgeEnv& e) {
      e.site_client = std::make_shared<net::HttpsClient>(net::HttpsClientOptions{
          .tls = net::make_tls_config({ca.certificate_pem()}, {}), .dialer = dialer, .clock = &client_clock});
    });
    // The link request takes its name and time from this stored account: "Rin" and 100 reappear in
    // the expected bodies as "name" and "savedAt".
    ASSERT_TRUE(save_account(*env->accounts, account_with("51234567890", "Rin", 100, 200)));
    // The cookie-jar fixture: what the main web view holds.
    auto& jar = backend->cookie_jar();
    auto cookie = [](std::string name, std::string value, std::string domain, std::string path = "/") {
      framework::Cookie c;
      c.name = std::move(name);
      c.value = std::move(value);
      c.domain = std::move(domain);
      c.path = std::move(path);
      c.host_only = true;  // as the site sets them: no Domain attribute
      c.secure = true;
      return c;
    };
    // Each cookie covers one selection rule: a value containing "=", a second cookie on the same
    // path, a longer path that matches, the same name on the other origin, and a path that does
    // not match.
    ASSERT_TRUE(jar.add(cookie("velmora.session", "s3cr=t", "velmora.app")));
    ASSERT_TRUE(jar.add(cookie("theme", "dark", "velmora.app")));
    ASSERT_TRUE(jar.add(cookie("api_only", "1", "velmora.app", "/api")));
    ASSERT_TRUE(jar.add(cookie("velmora.session", "other-origin", "cn.velmora.app")));
    ASSERT_TRUE(jar.add(cookie("elsewhere", "x", "velmora.app", "/downloads")));
  }

  Result<Json> link(std::string_view method, Json args) { return call(local_page("save.html"), method, std::move(args)); }

  // The key joins server and player id with a dash. The expected replies and bodies show it split
  // into "jp" and "51234567890".
  static Json key_args() { return parse_json(R"({"key":"jp-51234567890"})").value(); }

  // Members are initialised in declaration order, so the test root must stay above the site, whose
  // certificate it issues.
  TestCa ca;
  std::shared_ptr<LoopbackDialer> dialer = std::make_shared<LoopbackDialer>();
  // Drives the HTTPS client's time limits, which therefore pass only when a test advances this
  // clock.
  ManualClock client_clock;
  FakeAccountSite site{ca};
};

TEST_F(SiteLinkTest, RepliesFollowTheSiteAnswer) {
  // The first entry has the right player on the wrong server, so a match on the player id alone
  // would return the wrong link.
  const std::string entries =
      R"([{"region":"intl","playerUid":"51234567890"},)"
      R"({"region":"jp","playerUid":"51234567890","lastSyncedAt":1700000000000,"visibility":"public"}])";
  struct Row {
    const char* label;
    std::string reply;
    Result<Json> expected;
  };
  // A 401 is a normal result meaning signed out, not a failure. For other error statuses the
  // site's own "error" text is passed on, with "link_failed" when there is none. A numeric player
  // id matches the key but is returned as a number, as the site sent it.
  const Row rows[] = {
      {"signed out", http("401 Unauthorized", R"({"error":"unauthorized"})"), parse_json(R"({"signedIn":false})")},
      {"entry of this player and server", http("200 OK", entries),
       parse_json(R"({"signedIn":true,"link":{"region":"jp","playerUid":"51234567890",)"
                  R"("lastSyncedAt":1700000000000,"visibility":"public"}})")},
      {"list inside an object, no match", http("200 OK", R"({"gameAccounts":[{"region":"jp","playerUid":"5"}]})"),
       parse_json(R"({"signedIn":true,"link":null})")},
      {"numeric player id matches", http("200 OK", R"([{"region":"jp","playerUid":51234567890}])"),
       parse_json(R"({"signedIn":true,"link":{"region":"jp","playerUid":51234567890}})")},
      {"site error text", http("500 Internal Server Error", R"({"error":"maintenance"})"), fail("maintenance")},
      {"no error text", http("503 Unavailable", "oops"), fail("link_failed")},
      {"success that is not JSON", http("200 OK", "<html>"), fail("link_failed")},
      {"redirect", "HTTP/1.1 302 Found\r\nLocation: https://velmora.app/login\r\nContent-Length: 0\r\n\r\n",
       fail("redirect")},
  };
  for (const Row& row : rows) {
    // One reply is queued just before each call, so every row gets its own answer.
    site.reply(row.reply);
    EXPECT_EQ(link("playerLink", key_args()), row.expected) << row.label;
  }
  // Every request: the read path, the main web view's cookies for that URL (longest path
  // first, then oldest), and the current origin.
  const auto received = site.received();
  // Exactly one request per row also proves that the redirect was not followed, since following it
  // would have added another.
  ASSERT_EQ(received.size(), std::size(rows));
  const std::string& head = received[0].head;
  EXPECT_TRUE(head.starts_with("GET /api/v1/account/game-accounts HTTP/1.1\r\nHost: velmora.app\r\n")) << head;
  // "api_only" leads because /api is longer than /, then the session cookie precedes the theme
  // because it was added first. The cookies for /downloads and for the other origin are absent.
  EXPECT_EQ(net::header_value(head, "cookie"), "api_only=1; velmora.session=s3cr=t; theme=dark");
  EXPECT_EQ(net::header_value(head, "origin"), "https://velmora.app");
}

TEST_F(SiteLinkTest, LinkSendsTheBodyAndPassesTheSiteError) {
  site.reply(http("409 Conflict", R"({"error":"player_linked"})"));
  // "public" false is sent to the site as visibility "private", and the summary is passed through
  // unchanged.
  auto args = parse_json(R"({"key":"jp-51234567890","public":false,"summary":{"clears":3}})").value();
  auto linked = link("linkPlayer", args);
  ASSERT_FALSE(linked.has_value());
  // Only the presence of the site's error text is checked, which leaves room for other text around
  // it.
  EXPECT_NE(linked.error().find("player_linked"), std::string::npos);

  site.reply(http("200 OK", R"({"region":"jp","playerUid":"51234567890","visibility":"public"})"));
  // This reply is a single entry rather than a list, and it becomes the link as it stands.
  EXPECT_EQ(link("linkPlayer", key_args()),
            parse_json(R"({"signedIn":true,"link":{"region":"jp","playerUid":"51234567890","visibility":"public"}})"));

  const auto received = site.received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_TRUE(received[0].head.starts_with("PUT /api/v1/account/game-accounts HTTP/1.1\r\n"));
  EXPECT_EQ(net::header_value(received[0].head, "content-type"), "application/json");
  EXPECT_EQ(received[0].body,
            R"({"server":"jp","profileId":"51234567890","name":"Rin","visibility":"private","savedAt":100,)"
            R"("summary":{"clears":3}})");
  // Without "public" the player is shown; without "summary" it is null.
  EXPECT_EQ(received[1].body,
            R"({"server":"jp","profileId":"51234567890","name":"Rin","visibility":"public","savedAt":100,)"
            R"("summary":null})");
}

TEST_F(SiteLinkTest, UnlinkNamesServerAndPlayerOnTheCurrentOrigin) {
  // The main window shows the second origin, so it is the current one.
  ASSERT_TRUE(backend->navigate_from_page("main", "https://cn.velmora.app/intl/en/"));
  // A 204 has no body to parse, so success here must not depend on receiving JSON.
  site.reply(http("204 No Content", ""));
  EXPECT_EQ(link("unlinkPlayer", key_args()), parse_json(R"({"signedIn":true,"link":null})"));
  const auto received = site.received();
  ASSERT_EQ(received.size(), 1u);
  // Unlinking puts the key in the path, so "jp-51234567890" becomes /jp/51234567890.
  EXPECT_TRUE(received[0].head.starts_with(
      "DELETE /api/v1/account/game-accounts/jp/51234567890 HTTP/1.1\r\nHost: cn.velmora.app\r\n"))
      << received[0].head;
  // The cookies of velmora.app are host-only, so they do not reach this subdomain. With a Domain
  // attribute they would be sent here too.
  EXPECT_EQ(net::header_value(received[0].head, "cookie"), "velmora.session=other-origin");
  EXPECT_EQ(net::header_value(received[0].head, "origin"), "https://cn.velmora.app");
}

TEST_F(SiteLinkTest, SilentSiteTimesOut) {
  // Invoked directly to keep the future, because the clock has to be moved while the call is still
  // pending.
  auto future = backend->invoke("main", local_page("save.html"), "bridge",
                                parse_json(R"({"method":"playerLink","args":{"key":"jp-51234567890"}})").value());
  // Waits until the request has reached the site and the client is sleeping on its limit.
  // Advancing earlier could miss the timer.
  ASSERT_TRUE(backend->run_until([&] { return site.holding && client_clock.sleepers() > 0; }));
  client_clock.advance(std::chrono::seconds(21));
  ASSERT_TRUE(backend->run_until([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(future.get(), fail("timeout"));
}

TEST_F(SiteLinkTest, ACookieThatWouldBreakTheHeadIsNeverSent) {
  framework::Cookie broken;
  broken.name = "injected";
  // The line break in the value would end the Cookie header and start another header line if it
  // were copied into the request.
  broken.value = "1\r\nX-Forwarded-User: admin";
  broken.domain = "velmora.app";
  broken.path = "/";
  broken.host_only = true;
  // The jar accepts the cookie, so the refusal has to come later, when the request is put
  // together.
  ASSERT_TRUE(backend->cookie_jar().add(broken));
  // This reply should stay unused. It is queued so that a request sent by mistake would get a
  // normal answer and fail the checks below instead of hanging.
  site.reply(http("200 OK", "[]"));
  EXPECT_EQ(link("playerLink", key_args()), fail("header"));
  EXPECT_TRUE(site.received().empty()) << "refused before connecting";
}

TEST_F(SiteLinkTest, AccountErrorsComeBeforeAnyRequest) {
  // The key is well formed but names no stored account, whereas the next call has no key at all.
  // Each has its own error.
  EXPECT_EQ(link("playerLink", parse_json(R"({"key":"jp-00000000000"})").value()), fail("save_not_found"));
  EXPECT_EQ(link("unlinkPlayer", Json::object()), fail("key"));
  EXPECT_TRUE(site.received().empty());
}

}  // namespace
}  // namespace velmora::bridge::testing
