#include "core/src/net/direct_route.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>

#include "tests/support/loopback_dialer.hpp"
#include "tests/support/run_task.hpp"
#include "tests/support/run_until.hpp"
#include "tests/support/test_certs.hpp"
#include "tests/support/tls_server.hpp"

namespace velmora::net {
namespace {

using testing::TlsServer;
using testing::TlsSession;
namespace ip = boost::asio::ip;

constexpr const char* kSite = "site.velmora.test";

TlsServer::Handler answer_after(std::chrono::milliseconds delay, std::string reply) {
  return [delay, reply](TlsSession& s) -> Task<void> {
    std::string bytes = reply;
    co_await s.read_head();
    if (delay.count() > 0) co_await s.pause(delay);
    co_await s.write(bytes);
    co_await s.close();
  };
}

TlsServer::Handler ten_bytes_then_pause() {
  return [](TlsSession& s) -> Task<void> {
    co_await s.read_head();
    co_await s.write("HTTP/1.1 2");  // its own TLS record
    co_await s.pause(std::chrono::seconds(2));
    co_await s.write("00 OK\r\n\r\n");
    co_await s.close();
  };
}

TlsServer::Handler silent() {
  return [](TlsSession& s) -> Task<void> {
    co_await s.read_head();
    co_await s.pause(std::chrono::seconds(20));
  };
}

class DirectRouteTest : public ::testing::Test {
 protected:
  DirectRouteTest() : dialer_(std::make_shared<testing::LoopbackDialer>()) {}

  // A probe server on 127.0.0.<n>, reached as (127.0.0.<n>, 443).
  void probe_server(int n, TlsServer::Handler handler) {
    std::string address = "127.0.0." + std::to_string(n);
    testing::TlsServerOptions options;
    options.address = address;
    options.alpn_accept = {"http/1.1"};
    servers_.push_back(std::make_unique<TlsServer>(ca_.issue({kSite}), std::move(handler), options));
    dialer_->map(address, 443, servers_.back()->endpoint());
  }

  RouteSettings settings(std::vector<ip::address> candidates, Clock* clock = nullptr) {
    RouteSettings s;
    s.product_hosts = {kSite, "www.velmora.test"};
    s.candidates = std::move(candidates);
    s.clock = clock;
    s.dialer = dialer_;
    s.tls = make_tls_config({ca_.certificate_pem()}, {});
    s.lookup = [this](std::string host) -> Task<std::vector<tcp::endpoint>> {
      {
        std::lock_guard lock(lookup_mutex_);
        looked_up_.push_back(host);
      }
      lookups_.fetch_add(1);
      // Each lookup suspends at least once, so selections running side by side would
      // interleave their lookups; `hold_lookups_` keeps them waiting.
      boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
      do {
        timer.expires_after(std::chrono::milliseconds(1));
        co_await timer.async_wait(boost::asio::use_awaitable);
      } while (hold_lookups_);
      auto it = answers_.find(host);
      co_return it == answers_.end() ? std::vector<tcp::endpoint>{} : it->second;
    };
    s.probe_limit = std::chrono::milliseconds(500);
    return s;
  }

  testing::TestCa ca_;
  std::shared_ptr<testing::LoopbackDialer> dialer_;
  std::vector<std::unique_ptr<TlsServer>> servers_;
  std::map<std::string, std::vector<tcp::endpoint>> answers_;
  std::atomic<int> lookups_{0};
  std::atomic<bool> hold_lookups_{false};
  std::mutex lookup_mutex_;
  std::vector<std::string> looked_up_;
};

ip::address addr(const char* text) { return ip::make_address(text); }

TEST_F(DirectRouteTest, ProbeTable) {
  struct Row {
    const char* label;
    TlsServer::Handler handler;
    bool passes;
  };
  const Row rows[] = {
      {"HTTP/1.1 200 passes", answer_after({}, "HTTP/1.1 200 OK\r\n\r\nUser-agent: *"), true},
      {"exactly 12 bytes", answer_after({}, "HTTP/1.1 200"), true},
      {"HTTP/1.0 200 fails", answer_after({}, "HTTP/1.0 200 OK\r\n\r\n"), false},
      {"301 fails", answer_after({}, "HTTP/1.1 301 Moved\r\nLocation: /\r\n\r\n"), false},
      {"first read of 10 bytes fails", ten_bytes_then_pause(), false},
      {"closed without answer fails", answer_after({}, ""), false},
      {"silence fails at the limit", silent(), false},
  };
  int n = 2;
  for (const auto& row : rows) {
    probe_server(n, row.handler);
    auto s = settings({});
    RouteState route(s, std::nullopt);
    auto result = testing::run_task(probe_address(route.settings(), addr(("127.0.0." + std::to_string(n)).c_str())));
    EXPECT_EQ(result.has_value(), row.passes) << row.label;
    auto seen = servers_.back()->connections().at(0);
    if (row.passes) {
      ASSERT_TRUE(servers_.back()->wait_for(1)) << row.label;
      seen = servers_.back()->connections().at(0);
      EXPECT_EQ(seen.request, "GET /robots.txt HTTP/1.1\r\nHost: site.velmora.test\r\nConnection: close\r\n\r\n");
    }
    EXPECT_EQ(seen.offered_alpn, std::vector<std::string>{"http/1.1"}) << row.label;
    EXPECT_EQ(seen.server_name, kSite) << row.label;
    ++n;
  }
}

TEST(ProbeRanking, Table) {
  using std::chrono::milliseconds;
  struct Row {
    const char* label;
    ProbeResult a, b;
    bool a_first;
  };
  const Row rows[] = {
      {"faster first", {milliseconds(5), addr("9.9.9.9")}, {milliseconds(6), addr("1.1.1.1")}, true},
      {"slower after", {milliseconds(7), addr("1.1.1.1")}, {milliseconds(6), addr("9.9.9.9")}, false},
      {"tie: IPv4 before IPv6", {milliseconds(5), addr("255.255.255.255")}, {milliseconds(5), addr("::1")}, true},
      {"tie: IPv6 after IPv4", {milliseconds(5), addr("::")}, {milliseconds(5), addr("0.0.0.0")}, false},
      {"tie: IPv4 numeric", {milliseconds(5), addr("9.0.0.1")}, {milliseconds(5), addr("10.0.0.0")}, true},
      {"tie: IPv6 groups", {milliseconds(5), addr("2001:db8::2")}, {milliseconds(5), addr("2001:db8::10")}, true},
      {"equal is not before", {milliseconds(5), addr("1.2.3.4")}, {milliseconds(5), addr("1.2.3.4")}, false},
  };
  for (const auto& row : rows) EXPECT_EQ(probe_ranks_before(row.a, row.b), row.a_first) << row.label;
}

TEST_F(DirectRouteTest, SelectionProbesEachAddressOnceAndRanksThem) {
  probe_server(2, answer_after(std::chrono::milliseconds(300), "HTTP/1.1 200 OK\r\n\r\n"));
  probe_server(3, answer_after({}, "HTTP/1.1 200 OK\r\n\r\n"));
  probe_server(4, answer_after({}, "HTTP/1.1 301 Moved\r\n\r\n"));
  probe_server(5, answer_after(std::chrono::milliseconds(100), "HTTP/1.1 200 OK\r\n\r\n"));
  probe_server(6, silent());
  probe_server(7, answer_after(std::chrono::milliseconds(200), "HTTP/1.1 200 OK\r\n\r\n"));
  // Host 1 repeats a built-in candidate and adds .5; host 2 repeats .5 and adds .7.
  answers_[kSite] = {tcp::endpoint(addr("127.0.0.3"), 443), tcp::endpoint(addr("127.0.0.5"), 443)};
  answers_["www.velmora.test"] = {tcp::endpoint(addr("127.0.0.5"), 443), tcp::endpoint(addr("127.0.0.7"), 8443)};
  RouteState route(settings({addr("127.0.0.2"), addr("127.0.0.3"), addr("127.0.0.4"), addr("127.0.0.6")}), std::nullopt);
  testing::run_task(select_direct_route(route));
  auto snapshot = route_snapshot(route);
  EXPECT_FALSE(snapshot.stale);
  EXPECT_EQ(snapshot.addresses,
            (std::vector<ip::address>{addr("127.0.0.3"), addr("127.0.0.5"), addr("127.0.0.7"), addr("127.0.0.2")}));
  for (auto& server : servers_) EXPECT_EQ(server->connections().size(), 1u);
}

TEST_F(DirectRouteTest, EmptySelectionIsFreshForExactlyTheStaleTime) {
  ManualClock clock;
  // Nothing mapped: every probe fails at once.
  RouteState route(settings({addr("127.0.0.2"), addr("127.0.0.3")}, &clock), std::nullopt);
  EXPECT_TRUE(route_snapshot(route).stale);
  testing::run_task(select_direct_route(route));
  EXPECT_EQ(route_snapshot(route).addresses, std::vector<ip::address>{});
  EXPECT_FALSE(route_snapshot(route).stale);
  clock.advance(std::chrono::seconds(600));
  EXPECT_FALSE(route_snapshot(route).stale);
  clock.advance(std::chrono::nanoseconds(1));
  EXPECT_TRUE(route_snapshot(route).stale);
}

using testing::eventually;

TEST_F(DirectRouteTest, RouteModeSwitchesStoresPreferenceAndQueuesSelections) {
  probe_server(2, answer_after({}, "HTTP/1.1 200 OK\r\n\r\n"));
  RouteState route(settings({addr("127.0.0.2")}), std::nullopt);
  std::mutex mutex;
  std::vector<std::string> stored;
  PreferenceWriter store = [&](std::string_view key, const Json& value) {
    std::lock_guard lock(mutex);
    stored.push_back(std::string(key) + "=" + value.as_string());
  };
  const std::vector<ip::address> selected = {addr("127.0.0.2")};
  testing::run_task([&]() -> Task<void> {
    co_await set_route_mode(route, true, store);
    co_await set_route_mode(route, true, store);
    EXPECT_TRUE(route.enabled());
    // Two full selections, one after the other: two lookups each, never interleaved.
    EXPECT_TRUE(co_await eventually([&] { return lookups_ == 4 && !route.refresh_lock().is_held(); }));
    co_await set_route_mode(route, false, store);
    EXPECT_FALSE(route.enabled());
    EXPECT_EQ(route_snapshot(route).addresses, selected);
    // On again: the stored addresses serve at once while the new selection is still running.
    hold_lookups_ = true;
    co_await set_route_mode(route, true, store);
    EXPECT_TRUE(co_await eventually([&] { return lookups_ == 5; }));
    EXPECT_TRUE(route.enabled());
    EXPECT_TRUE(route.refresh_lock().is_held());
    EXPECT_EQ(route_snapshot(route).addresses, selected);
    EXPECT_FALSE(route_snapshot(route).stale);
    hold_lookups_ = false;
    EXPECT_TRUE(co_await eventually([&] { return lookups_ == 6 && !route.refresh_lock().is_held(); }));
  }());
  EXPECT_EQ(route_snapshot(route).addresses, selected);
  EXPECT_EQ(servers_[0]->connections().size(), 3u);
  EXPECT_EQ(stored, (std::vector<std::string>{"route=direct", "route=direct", "route=native", "route=direct"}));
  const std::string h1 = kSite, h2 = "www.velmora.test";
  EXPECT_EQ(looked_up_, (std::vector<std::string>{h1, h2, h1, h2, h1, h2}));
}

}  // namespace
}  // namespace velmora::net
