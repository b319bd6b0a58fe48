#include "core/src/net/connect_proxy.hpp"

#include <gtest/gtest.h>

#include <ifaddrs.h>
#include <netinet/in.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <thread>

#include "core/src/net/proxy_head.hpp"
#include "tests/net/tcp_fixture.hpp"
#include "tests/support/loopback_dialer.hpp"
#include "tests/support/run_task.hpp"

namespace velmora::net {
namespace {

namespace ip = boost::asio::ip;
const std::array<std::string, 2> kProducts = {"site.velmora.test", "www.velmora.test"};

TEST(ProxyHead, RequestTable) {
  struct Row {
    const char* label;
    std::string head;
    ProxyRequest expected;
  };
  const Row rows[] = {
      {"no port", "CONNECT target.test HTTP/1.1\r\n\r\n", ConnectRequest{"target.test", 443}},
      {"bracketed v6 with port", "CONNECT [::1]:8443 HTTP/1.1\r\n\r\n", ConnectRequest{"::1", 8443}},
      {"lower-case method", "connect target.test:444 HTTP/1.1\r\n\r\n", ConnectRequest{"target.test", 444}},
      {"port 99999 stays in the host", "CONNECT target.test:99999 HTTP/1.1\r\n\r\n", ConnectRequest{"target.test:99999", 443}},
      {"trailing colon", "CONNECT target.test: HTTP/1.1\r\n\r\n", ConnectRequest{"target.test:", 443}},
      {"plus sign", "CONNECT target.test:+443 HTTP/1.1\r\n\r\n", ConnectRequest{"target.test", 443}},
      {"brackets kept without port", "CONNECT [::1] HTTP/1.1\r\n\r\n", ConnectRequest{"[::1]", 443}},
      {"absolute form with query", "GET http://web.test:8080/a/b?c=d HTTP/1.1\r\nHost: web.test:8080\r\n\r\n",
       ForwardRequest{"web.test", 8080, "GET /a/b?c=d HTTP/1.1\r\nHost: web.test:8080\r\n\r\n"}},
      {"absolute form without path", "GET http://web.test HTTP/1.1\r\nReferer: http://web.test\r\n\r\n",
       ForwardRequest{"web.test", 80, "GET / HTTP/1.1\r\nReferer: http://web.test\r\n\r\n"}},
      {"origin form refused", "GET / HTTP/1.1\r\nHost: web.test\r\n\r\n", std::monostate{}},
      {"upper-case scheme refused", "GET HTTP://web.test/ HTTP/1.1\r\n\r\n", std::monostate{}},
      {"empty head", "\r\n\r\n", std::monostate{}},
  };
  for (const auto& row : rows) EXPECT_EQ(parse_proxy_request(row.head), row.expected) << row.label;
}

TEST(ProxyHead, HeadLimit) {
  std::string exact(16'385 - 4, 'a');
  exact += "\r\n\r\n";
  EXPECT_EQ(std::get<std::size_t>(scan_request_head(exact + "surplus")), 16'385u);
  EXPECT_TRUE(std::holds_alternative<HeadTooLong>(scan_request_head(std::string(16'385, 'a'))));
  EXPECT_TRUE(std::holds_alternative<HeadTooLong>(scan_request_head(std::string(16'382, 'a') + "\r\n\r\n")));
  EXPECT_TRUE(std::holds_alternative<HeadNeedsMore>(scan_request_head(std::string(16'384, 'a'))));
}

TEST(ProxyHead, ProductHostMatching) {
  struct Row {
    const char* host;
    bool matches;
  };
  const Row rows[] = {{"site.velmora.test", true},  {"www.velmora.test", true},   {"a.b.site.velmora.test", true},
                      {"xsite.velmora.test", false}, {"SITE.velmora.test", false}, {"site.velmora.test.", false},
                      {"velmora.test", false}};
  for (const auto& row : rows) EXPECT_EQ(matches_product_host(row.host, kProducts), row.matches) << row.host;
}

class ConnectProxyTest : public ::testing::Test {
 protected:
  ConnectProxyTest() : dialer_(std::make_shared<testing::LoopbackDialer>()) { dialer_->pass_loopback_literals(true); }

  RouteState route(std::optional<ProxyAddress> upstream = std::nullopt, Clock* clock = nullptr) {
    RouteSettings s;
    s.clock = clock;
    s.product_hosts = kProducts;
    s.candidates = {};
    s.dialer = dialer_;
    s.tls = make_tls_config({}, {});
    s.lookup = [this](std::string) -> Task<std::vector<tcp::endpoint>> {
      lookups_.fetch_add(1);
      co_return std::vector<tcp::endpoint>{};
    };
    s.worker_spacing = std::chrono::milliseconds(50);
    s.head_limit = std::chrono::seconds(5);
    return RouteState(std::move(s), std::move(upstream));
  }

  // Sends `request` through a proxy of `state` and gives the first `reply_size` bytes back.
  std::string exchange(RunningProxy& proxy, const std::string& request, std::size_t reply_size) {
    auto client = proxy.connect();
    boost::asio::write(client, boost::asio::buffer(request));
    return read_exactly(client, reply_size);
  }

  std::shared_ptr<testing::LoopbackDialer> dialer_;
  std::atomic<int> lookups_{0};
};

TEST_F(ConnectProxyTest, ConnectTargetsReachTheirUpstream) {
  BlockingTcpServer echo(BlockingTcpServer::echo);
  dialer_->map("target.test", 443, echo.endpoint());
  dialer_->map("::1", 8443, echo.endpoint());
  RunningProxy proxy(route());
  struct Row {
    const char* label;
    std::string request;
    bool established;
  };
  const Row rows[] = {
      {"host without port", "CONNECT target.test HTTP/1.1\r\nHost: target.test\r\n\r\n", true},
      {"bracketed v6", "CONNECT [::1]:8443 HTTP/1.1\r\n\r\n", true},
      {"lower-case method", "connect target.test:443 HTTP/1.1\r\n\r\n", true},
      {"plus sign port", "CONNECT target.test:+443 HTTP/1.1\r\n\r\n", true},
      {"port 99999 does not resolve", "CONNECT target.test:99999 HTTP/1.1\r\n\r\n", false},
      {"trailing colon does not resolve", "CONNECT target.test: HTTP/1.1\r\n\r\n", false},
  };
  for (const auto& row : rows) {
    auto client = proxy.connect();
    // The bytes after the head travel on through the tunnel.
    boost::asio::write(client, boost::asio::buffer(row.request + "ping"));
    if (row.established) {
      EXPECT_EQ(read_exactly(client, 39 + 4), std::string(kConnectEstablished) + "ping") << row.label;
    } else {
      EXPECT_EQ(read_until_close(client), kConnectFailed) << row.label;
    }
  }
}

TEST_F(ConnectProxyTest, AbsoluteFormIsRewrittenAndOthersClosed) {
  BlockingTcpServer echo(BlockingTcpServer::echo);
  dialer_->map("web.test", 8080, echo.endpoint());
  dialer_->map("web.test", 80, echo.endpoint());
  RunningProxy proxy(route());
  std::string forwarded = "GET /a?b=1 HTTP/1.1\r\nHost: web.test:8080\r\n\r\n";
  EXPECT_EQ(exchange(proxy, "GET http://web.test:8080/a?b=1 HTTP/1.1\r\nHost: web.test:8080\r\n\r\n", forwarded.size()), forwarded);
  EXPECT_EQ(exchange(proxy, "GET http://web.test HTTP/1.1\r\n\r\n", 18), "GET / HTTP/1.1\r\n\r\n");
  struct Row {
    const char* label;
    std::string request;
  };
  const Row rows[] = {
      {"origin form", "GET / HTTP/1.1\r\nHost: web.test\r\n\r\n"},
      {"absolute form, no upstream", "GET http://nowhere.test/ HTTP/1.1\r\n\r\n"},
      {"head without end", std::string(16'386, 'a')},
  };
  for (const auto& row : rows) {
    auto client = proxy.connect();
    boost::asio::write(client, boost::asio::buffer(row.request));
    EXPECT_EQ(read_until_close(client), "") << row.label;
  }
  // The longest head that is still served.
  std::string head = "CONNECT web.test:80 HTTP/1.1\r\nX: ";
  head += std::string(16'385 - head.size() - 4, 'a') + "\r\n\r\n";
  ASSERT_EQ(head.size(), 16'385u);
  EXPECT_EQ(exchange(proxy, head, 39), kConnectEstablished);
}

TEST_F(ConnectProxyTest, UpstreamProxyReplies) {
  struct Row {
    const char* label;
    std::string reply;
    std::string_view expected;
    std::string target = "site.velmora.test:443";
    std::string sent = "CONNECT site.velmora.test:443 HTTP/1.1\r\nHost: site.velmora.test:443\r\n\r\n";
  };
  const Row rows[] = {
      {"200 opens", "HTTP/1.1 200 OK\r\n\r\n", kConnectEstablished},
      {"204 opens", "HTTP/1.0 204 No Content\r\nX: y\r\n\r\n", kConnectEstablished},
      {"407 refuses", "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", kConnectFailed},
      {"status missing refuses", "HTTP/1.1\r\n\r\n", kConnectFailed},
      {"IPv6 target in brackets", "HTTP/1.1 200 OK\r\n\r\n", kConnectEstablished, "[2001:db8::1]:8443",
       "CONNECT [2001:db8::1]:8443 HTTP/1.1\r\nHost: [2001:db8::1]:8443\r\n\r\n"},
  };
  for (const auto& row : rows) {
    std::mutex mutex;
    std::string seen;
    BlockingTcpServer upstream([&](BlockingSocket& s) {
      std::string head;
      while (!head.ends_with("\r\n\r\n")) head += read_exactly(s, 1);
      {
        std::lock_guard lock(mutex);
        seen = head;
      }
      boost::asio::write(s, boost::asio::buffer(row.reply));
      BlockingTcpServer::echo(s);
    });
    auto state = route(ProxyAddress{"127.0.0.1", upstream.endpoint().port()});
    state.set_enabled(true);  // the upstream proxy wins over the direct route
    RunningProxy proxy(state);
    auto client = proxy.connect();
    boost::asio::write(client, boost::asio::buffer("CONNECT " + row.target + " HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(read_exactly(client, row.expected.size()), row.expected) << row.label;
    client.close();
    ASSERT_TRUE(upstream.wait_finished(1)) << row.label;
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, row.sent) << row.label;
  }
}

// A client gets `head_limit` to send its whole request head; one byte of the end marker
// still missing when it passes closes the connection without a reply.
TEST_F(ConnectProxyTest, WaitForTheRequestHeadIsBounded) {
  BlockingTcpServer echo(BlockingTcpServer::echo);
  dialer_->map("target.test", 443, echo.endpoint());
  struct Row {
    const char* label;
    std::chrono::milliseconds waited;
    std::string reply;
  };
  const Row rows[] = {
      {"head completed just in time", std::chrono::milliseconds(4'999), std::string(kConnectEstablished)},
      {"head not complete at the limit", std::chrono::milliseconds(5'000), ""},
  };
  for (const auto& row : rows) {
    ManualClock clock;
    RunningProxy proxy(route(std::nullopt, &clock));
    auto client = proxy.connect();
    boost::asio::write(client, boost::asio::buffer(std::string("CONNECT target.test:443 HTTP/1.1\r\n")));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (clock.sleepers() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(clock.sleepers(), 1u) << row.label;
    clock.advance(row.waited);
    boost::system::error_code ignored;  // the proxy may have closed already
    boost::asio::write(client, boost::asio::buffer(std::string("\r\n")), ignored);
    EXPECT_EQ(read_exactly(client, row.reply.empty() ? 1 : row.reply.size()), row.reply) << row.label;
  }
}

// The first IPv4 address of this machine that is not loopback, when it has one.
std::optional<ip::address> non_loopback_address() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<ip::address> found;
  for (ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    ip::address_v4 address(ntohl(in->sin_addr.s_addr));
    if (!address.is_loopback()) found = address;
  }
  freeifaddrs(list);
  return found;
}

// Other machines must not be able to use the proxy, whatever listener hands it a connection.
TEST_F(ConnectProxyTest, PeersOffLoopbackAreClosedWithoutReply) {
  auto address = non_loopback_address();
  if (!address) GTEST_SKIP() << "no address besides loopback";
  BlockingTcpServer echo(BlockingTcpServer::echo);
  dialer_->map("target.test", 443, echo.endpoint());
  std::string reply;
  testing::run_task([&]() -> Task<void> {
    auto executor = co_await asio::this_coro::executor;
    tcp::acceptor listener(executor, tcp::endpoint(*address, 0));
    tcp::socket client(executor);
    co_await client.async_connect(listener.local_endpoint(), asio::use_awaitable);
    tcp::socket accepted = co_await listener.async_accept(asio::use_awaitable);
    EXPECT_EQ(accepted.remote_endpoint().address(), *address);
    co_await asio::async_write(client, asio::buffer(std::string("CONNECT target.test:443 HTTP/1.1\r\n\r\n")),
                               asio::use_awaitable);
    spawn_on(executor, serve_proxy_connection(std::move(accepted), route()));
    std::string buffer(64, '\0');
    auto [error, n] = co_await client.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
    reply.assign(buffer.data(), n);
    EXPECT_TRUE(error);
  }());
  EXPECT_EQ(reply, "");
  EXPECT_TRUE(dialer_->attempts().empty());
}

TEST_F(ConnectProxyTest, OnlyProductHostsOnPort443AreRaced) {
  BlockingTcpServer direct(BlockingTcpServer::echo, "127.0.0.2");
  BlockingTcpServer plain(BlockingTcpServer::echo);
  dialer_->map("127.0.0.2", 443, direct.endpoint());
  for (const char* host : {"site.velmora.test", "a.site.velmora.test", "SITE.velmora.test", "xsite.velmora.test"}) {
    dialer_->map(host, 443, plain.endpoint());
  }
  dialer_->map("site.velmora.test", 8443, plain.endpoint());
  auto state = route();
  state.store_selection({ip::make_address("127.0.0.2")});
  state.set_enabled(true);
  RunningProxy proxy(state);
  struct Row {
    const char* target;
    bool raced;
  };
  const Row rows[] = {{"site.velmora.test:443", true},
                      {"a.site.velmora.test:443", true},
                      {"site.velmora.test:8443", false},
                      {"SITE.velmora.test:443", false},
                      {"xsite.velmora.test:443", false}};
  for (const auto& row : rows) {
    std::size_t direct_before = direct.accepted(), plain_before = plain.accepted();
    EXPECT_EQ(exchange(proxy, "CONNECT " + std::string(row.target) + " HTTP/1.1\r\n\r\n", 39), kConnectEstablished) << row.target;
    // The chosen server's count may trail the reply; a wrongly routed tunnel never reaches it.
    if (row.raced) {
      EXPECT_TRUE(direct.wait_accepted(direct_before + 1)) << row.target;
      EXPECT_EQ(plain.accepted(), plain_before) << row.target;
    } else {
      EXPECT_TRUE(plain.wait_accepted(plain_before + 1)) << row.target;
      EXPECT_EQ(direct.accepted(), direct_before) << row.target;
    }
  }
}

TEST_F(ConnectProxyTest, EmptySelectionConnectsPlainAndStartsOneSelection) {
  BlockingTcpServer plain(BlockingTcpServer::echo);
  dialer_->map("site.velmora.test", 443, plain.endpoint());
  auto state = route();
  state.set_enabled(true);
  RunningProxy proxy(state);
  EXPECT_EQ(exchange(proxy, "CONNECT site.velmora.test:443 HTTP/1.1\r\n\r\n", 39), kConnectEstablished);
  // One background selection: two lookups, then its (empty) result is stored.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (state.selection().selected_at == std::nullopt && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_TRUE(state.selection().selected_at.has_value());
  EXPECT_EQ(lookups_, 2);
}

TEST_F(ConnectProxyTest, RaceWinnerIsUsedAndTheLosingConnectionClosed) {
  std::atomic<int> loser_bytes{-1};
  BlockingTcpServer first(BlockingTcpServer::echo, "127.0.0.2");
  BlockingTcpServer second([&](BlockingSocket& s) { loser_bytes = static_cast<int>(read_until_close(s).size()); },
                           "127.0.0.3");
  dialer_->map("127.0.0.2", 443, first.endpoint());
  dialer_->map("127.0.0.3", 443, second.endpoint());
  auto state = route();
  state.store_selection({ip::make_address("127.0.0.2"), ip::make_address("127.0.0.3")});
  state.set_enabled(true);
  RunningProxy proxy(state);
  auto client = proxy.connect();
  boost::asio::write(client, boost::asio::buffer(std::string("CONNECT site.velmora.test HTTP/1.1\r\n\r\nhello")));
  EXPECT_EQ(read_exactly(client, 39 + 5), std::string(kConnectEstablished) + "hello");
  // The second worker still connects after its delay, and that connection is closed unused.
  ASSERT_TRUE(second.wait_finished(1));
  EXPECT_EQ(loser_bytes, 0);
  EXPECT_EQ(first.accepted(), 1u);
}

}  // namespace
}  // namespace velmora::net
