#include "core/src/net/relay.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "base/crypto.hpp"
#include "tests/net/tcp_fixture.hpp"
#include "tests/support/loopback_dialer.hpp"

namespace velmora::net {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// Far beyond what the transfers below need, even under sanitizers on a busy machine.
constexpr auto kStallDeadline = std::chrono::seconds(30);

// Whether `work` finished before the deadline. A stalled relay fails the test instead of
// hanging it: the client socket is shut down, so its blocked writer and reader return.
template <class T>
bool finishes_in_time(std::future<T>& work, BlockingSocket& client) {
  if (work.wait_for(kStallDeadline) == std::future_status::ready) return true;
  ::shutdown(client.native_handle(), SHUT_RDWR);
  work.wait();
  return false;
}

// Deterministic bytes that differ per direction and per position.
std::string pattern(std::size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  std::uint32_t x = seed;
  for (auto& c : out) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

// Writes `bytes`, then half-closes and reads until the peer closes; the SHA-256 of what was
// read. Writing and reading run at once when `concurrent`, else one after the other.
std::string send_then_hash(BlockingSocket& socket, const std::string& bytes, bool concurrent) {
  auto write_all = [&] {
    boost::asio::write(socket, boost::asio::buffer(bytes));
    socket.shutdown(BlockingSocket::shutdown_send);
  };
  auto read_hash = [&] {
    Sha256 hash;
    std::string buffer(64 * 1024, '\0');
    for (;;) {
      boost::system::error_code error;
      std::size_t n = socket.read_some(boost::asio::buffer(buffer), error);
      hash.update(std::string_view(buffer.data(), n));
      if (error) break;
    }
    return hash.finish_hex();
  };
  if (!concurrent) {
    write_all();
    return read_hash();
  }
  auto writer = std::async(std::launch::async, write_all);
  std::string digest = read_hash();
  writer.get();
  return digest;
}

using RelayFn = Task<void> (*)(tcp::socket&, tcp::socket&);

// Relays every accepted connection to `target` with `relay`, without a CONNECT exchange.
// The listener runs on two threads of its own; each connection goes to `context` (the same
// io_context, or a network loop of the runtime).
class RelayingServer {
 public:
  RelayingServer(RelayFn relay, tcp::endpoint target, bool on_network_loop)
      : acceptor_(io_, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {
    spawn_on(io_.get_executor(), accept_loop(acceptor_, relay, target, on_network_loop ? &network_loop() : &io_));
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~RelayingServer() {
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  BlockingSocket connect() {
    BlockingSocket socket(client_io_);
    socket.connect(acceptor_.local_endpoint());
    return socket;
  }

 private:
  static Task<void> session(tcp::socket client, tcp::endpoint target, RelayFn relay) {
    tcp::socket upstream(co_await boost::asio::this_coro::executor);
    auto [error] = co_await upstream.async_connect(target, boost::asio::as_tuple(boost::asio::use_awaitable));
    if (!error) co_await relay(client, upstream);
  }
  static Task<void> accept_loop(tcp::acceptor& acceptor, RelayFn relay, tcp::endpoint target,
                                boost::asio::io_context* context) {
    for (;;) {
      auto socket = co_await acceptor.async_accept(*context, boost::asio::use_awaitable);
      auto executor = socket.get_executor();
      spawn_on(executor, session(std::move(socket), target, relay));
    }
  }
  boost::asio::io_context io_;
  tcp::acceptor acceptor_;
  boost::asio::io_context client_io_;
  std::vector<std::thread> threads_;
};

// How the tunnel under test is made.
enum class Arrangement {
  // The CONNECT proxy's tunnel: splicing, on threads that do not block SIGPIPE.
  connect_proxy,
  // Splicing on a network loop, whose thread blocks SIGPIPE.
  splice_on_network_loop,
  // Copying through user space.
  copy,
};

std::string arrangement_name(const ::testing::TestParamInfo<Arrangement>& info) {
  switch (info.param) {
    case Arrangement::connect_proxy: return "ConnectProxy";
    case Arrangement::splice_on_network_loop: return "SpliceOnNetworkLoop";
    case Arrangement::copy: return "Copy";
  }
  return "Unknown";
}

class RelayTest : public ::testing::TestWithParam<Arrangement> {
 protected:
  RelayTest() : dialer_(std::make_shared<testing::LoopbackDialer>()) {}
  RouteState route() {
    RouteSettings s;
    s.product_hosts = {"site.velmora.test", "www.velmora.test"};
    s.dialer = dialer_;
    s.tls = make_tls_config({}, {});
    return RouteState(std::move(s), std::nullopt);
  }
  // The client's end of a tunnel to `target`; through the proxy, the 200 reply is read.
  BlockingSocket tunnel(const BlockingTcpServer& target) {
    switch (GetParam()) {
      case Arrangement::connect_proxy: {
        dialer_->map("target.test", 443, target.endpoint());
        proxy_.emplace(route());
        auto client = proxy_->connect();
        boost::asio::write(client, boost::asio::buffer(std::string("CONNECT target.test:443 HTTP/1.1\r\n\r\n")));
        EXPECT_EQ(read_exactly(client, kConnectEstablished.size()), kConnectEstablished);
        return client;
      }
      case Arrangement::splice_on_network_loop: server_.emplace(relay, target.endpoint(), true); break;
      case Arrangement::copy: server_.emplace(copy_relay, target.endpoint(), false); break;
    }
    return server_->connect();
  }
  std::shared_ptr<testing::LoopbackDialer> dialer_;
  std::optional<RunningProxy> proxy_;
  std::optional<RelayingServer> server_;
};

INSTANTIATE_TEST_SUITE_P(Arrangements, RelayTest,
                         ::testing::Values(Arrangement::connect_proxy, Arrangement::splice_on_network_loop,
                                           Arrangement::copy),
                         arrangement_name);

// Both ends write 8 MiB before they read anything: a relay that moves one direction at a
// time never drains the other and both writers stall.
TEST_P(RelayTest, BothDirectionsAtOnce) {
  const std::string up = pattern(8 * kMiB, 1), down = pattern(8 * kMiB, 2);
  std::promise<std::string> target_hash;
  BlockingTcpServer target([&](BlockingSocket& s) { target_hash.set_value(send_then_hash(s, down, false)); });
  auto client = tunnel(target);
  auto client_hash = std::async(std::launch::async, [&] { return send_then_hash(client, up, false); });
  ASSERT_TRUE(finishes_in_time(client_hash, client)) << "relay stalled";
  EXPECT_EQ(client_hash.get(), sha256_hex(down));
  EXPECT_EQ(target_hash.get_future().get(), sha256_hex(up));
}

TEST_P(RelayTest, SixtyFourMiBEachWayArriveWhole) {
  const std::string up = pattern(64 * kMiB, 3), down = pattern(64 * kMiB, 4);
  std::promise<std::string> target_hash;
  BlockingTcpServer target([&](BlockingSocket& s) { target_hash.set_value(send_then_hash(s, down, true)); });
  auto client = tunnel(target);
  auto client_hash = std::async(std::launch::async, [&] { return send_then_hash(client, up, true); });
  ASSERT_TRUE(finishes_in_time(client_hash, client)) << "relay stalled";
  EXPECT_EQ(client_hash.get(), sha256_hex(down));
  EXPECT_EQ(target_hash.get_future().get(), sha256_hex(up));
}

// One side ending its stream shuts down only the direction towards the other side.
TEST_P(RelayTest, HalfCloseKeepsTheOtherDirection) {
  BlockingTcpServer target([](BlockingSocket& s) {
    std::string got = read_until_close(s);  // ends when the client half-closes
    boost::asio::write(s, boost::asio::buffer("got " + got));
  });
  auto client = tunnel(target);
  boost::asio::write(client, boost::asio::buffer(std::string("abc")));
  client.shutdown(BlockingSocket::shutdown_send);
  EXPECT_EQ(read_until_close(client), "got abc");
}

// A failure on one side ends the other direction too: the client, which sends nothing, sees
// its connection closed once the target resets.
TEST_P(RelayTest, ResetOnOneSideEndsBothDirections) {
  BlockingTcpServer target([](BlockingSocket& s) {
    // Once a byte came through the tunnel (a reset before the proxy saw its connect complete
    // would fail the connect instead), the close sends a reset.
    read_exactly(s, 1);
    s.set_option(boost::asio::socket_base::linger(true, 0));
  });
  auto client = tunnel(target);
  boost::asio::write(client, boost::asio::buffer(std::string("x")));
  auto rest = std::async(std::launch::async, [&] { return read_until_close(client); });
  ASSERT_TRUE(finishes_in_time(rest, client)) << "the client's direction outlived the reset";
  EXPECT_EQ(rest.get(), "");
}

// The target ends its stream and then closes while the client is still sending: the relay
// passes the end on, and its next write into the target's connection fails with "broken
// pipe". A splice into such a connection raises SIGPIPE, which would end this whole test
// program; the relay must instead end the tunnel, so that the client's writes fail.
TEST_P(RelayTest, TargetGoneWhileSendingEndsTheTunnel) {
  BlockingTcpServer target([](BlockingSocket& s) {
    read_exactly(s, 1);
    s.shutdown(BlockingSocket::shutdown_send);
    // The close, with the client's bytes unread, answers them with a reset.
  });
  auto client = tunnel(target);
  auto sending = std::async(std::launch::async, [&] {
    const std::string chunk(256 * 1024, 's');
    boost::system::error_code error;
    // Far more than every buffer on the way holds: the writes fail once the tunnel ends.
    for (int i = 0; i < 4096 && !error; ++i) boost::asio::write(client, boost::asio::buffer(chunk), error);
    return error;
  });
  ASSERT_TRUE(finishes_in_time(sending, client)) << "the tunnel outlived the target's reset";
  EXPECT_TRUE(sending.get()) << "every write went through after the target had gone";
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// A splicing direction holds its pipe only while bytes are in it: once every tunnel has
// echoed its bytes and gone idle, the process holds the tunnels' sockets and at most the
// loops' pooled pipes, where a pipe per direction kept for the tunnel's life would add four
// descriptors per tunnel.
TEST(RelayPipes, IdleTunnelsHoldNoPipes) {
  constexpr std::size_t kTunnels = 48;
  // Each direction's pipe, kept: 4 per tunnel. Pooled: 8 pipes per network loop.
  constexpr std::size_t kPooled = 2 * 8 * kNetworkLoops;
  static_assert(kPooled < 4 * kTunnels);
  BlockingTcpServer target(BlockingTcpServer::echo);
  RelayingServer server(relay, target.endpoint(), true);
  (void)network_loop();  // the loops' own descriptors exist before the count
  const std::size_t before = open_descriptors();
  std::vector<BlockingSocket> clients;
  const std::string bytes = pattern(256 * 1024, 5);
  for (std::size_t i = 0; i < kTunnels; ++i) {
    clients.push_back(server.connect());
    boost::asio::write(clients.back(), boost::asio::buffer(bytes));
    ASSERT_EQ(read_exactly(clients.back(), bytes.size()), bytes) << "tunnel " << i;
  }
  ASSERT_TRUE(target.wait_accepted(kTunnels));
  // The client, the relay's two and the target's socket of each tunnel.
  const std::size_t sockets = 4 * kTunnels;
  const auto deadline = std::chrono::steady_clock::now() + kStallDeadline;
  std::size_t held = open_descriptors() - before;
  while (held > sockets + kPooled && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
    held = open_descriptors() - before;
  }
  EXPECT_LE(held, sockets + kPooled) << "idle tunnels kept their pipes";
}

}  // namespace
}  // namespace velmora::net
