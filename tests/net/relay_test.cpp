#include "core/src/net/relay.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <future>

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

class RelayTest : public ::testing::Test {
 protected:
  RelayTest() : dialer_(std::make_shared<testing::LoopbackDialer>()) {}
  RouteState route() {
    RouteSettings s;
    s.product_hosts = {"site.velmora.test", "www.velmora.test"};
    s.dialer = dialer_;
    s.tls = make_tls_config({}, {});
    return RouteState(std::move(s), std::nullopt);
  }
  // The tunnel through a proxy to `target`, with the 200 reply already read.
  BlockingSocket tunnel(RunningProxy& proxy) {
    auto client = proxy.connect();
    boost::asio::write(client, boost::asio::buffer(std::string("CONNECT target.test:443 HTTP/1.1\r\n\r\n")));
    EXPECT_EQ(read_exactly(client, kConnectEstablished.size()), kConnectEstablished);
    return client;
  }
  std::shared_ptr<testing::LoopbackDialer> dialer_;
};

// Both ends write 8 MiB before they read anything: a relay that copies one direction at a
// time never drains the other and both writers stall.
TEST_F(RelayTest, BothDirectionsAtOnce) {
  const std::string up = pattern(8 * kMiB, 1), down = pattern(8 * kMiB, 2);
  std::promise<std::string> target_hash;
  BlockingTcpServer target([&](BlockingSocket& s) { target_hash.set_value(send_then_hash(s, down, false)); });
  dialer_->map("target.test", 443, target.endpoint());
  RunningProxy proxy(route());
  auto client = tunnel(proxy);
  auto client_hash = std::async(std::launch::async, [&] { return send_then_hash(client, up, false); });
  ASSERT_TRUE(finishes_in_time(client_hash, client)) << "relay stalled";
  EXPECT_EQ(client_hash.get(), sha256_hex(down));
  EXPECT_EQ(target_hash.get_future().get(), sha256_hex(up));
}

TEST_F(RelayTest, SixtyFourMiBEachWayArriveWhole) {
  const std::string up = pattern(64 * kMiB, 3), down = pattern(64 * kMiB, 4);
  std::promise<std::string> target_hash;
  BlockingTcpServer target([&](BlockingSocket& s) { target_hash.set_value(send_then_hash(s, down, true)); });
  dialer_->map("target.test", 443, target.endpoint());
  RunningProxy proxy(route());
  auto client = tunnel(proxy);
  auto client_hash = std::async(std::launch::async, [&] { return send_then_hash(client, up, true); });
  ASSERT_TRUE(finishes_in_time(client_hash, client)) << "relay stalled";
  EXPECT_EQ(client_hash.get(), sha256_hex(down));
  EXPECT_EQ(target_hash.get_future().get(), sha256_hex(up));
}

// One side ending its stream shuts down only the direction towards the other side.
TEST_F(RelayTest, HalfCloseKeepsTheOtherDirection) {
  BlockingTcpServer target([](BlockingSocket& s) {
    std::string got = read_until_close(s);  // ends when the client half-closes
    boost::asio::write(s, boost::asio::buffer("got " + got));
  });
  dialer_->map("target.test", 443, target.endpoint());
  RunningProxy proxy(route());
  auto client = tunnel(proxy);
  boost::asio::write(client, boost::asio::buffer(std::string("abc")));
  client.shutdown(BlockingSocket::shutdown_send);
  EXPECT_EQ(read_until_close(client), "got abc");
}

// A failure on one side ends the other direction too: the client, which sends nothing, sees
// its connection closed once the target resets.
TEST_F(RelayTest, ResetOnOneSideEndsBothDirections) {
  BlockingTcpServer target([](BlockingSocket& s) {
    // Once a byte came through the tunnel (a reset before the proxy saw its connect complete
    // would fail the connect instead), the close sends a reset.
    read_exactly(s, 1);
    s.set_option(boost::asio::socket_base::linger(true, 0));
  });
  dialer_->map("target.test", 443, target.endpoint());
  RunningProxy proxy(route());
  auto client = tunnel(proxy);
  boost::asio::write(client, boost::asio::buffer(std::string("x")));
  auto rest = std::async(std::launch::async, [&] { return read_until_close(client); });
  ASSERT_TRUE(finishes_in_time(rest, client)) << "the client's direction outlived the reset";
  EXPECT_EQ(rest.get(), "");
}

}  // namespace
}  // namespace velmora::net
