// Local CONNECT proxy against references measured in the same run, all on loopback:
//   throughput: 256 MiB uploads to a sink, direct, through our proxy, through socat and
//     through a minimal relay of two blocking threads (what any relay that copies through
//     user space can reach here), in interleaved rounds; medians of the figures and of the
//     per-round ratios, so a busy machine skews all of them alike;
//   1,000 tunnels open at once, each echoing 4 KiB: counts failures and resets;
//   latency: 64-byte ping-pong over one connection, direct against through our proxy.
// The proxy runs on the application runtime, as it does in the application.
// Prints the figures and their ratios; never fails on time.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/runtime.hpp"

#include "core/src/net/connect_proxy.hpp"

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using velmora::net::kConnectEstablished;

namespace {

// A server on 127.0.0.1:0 running `session` per connection on its own io_context.
class Server {
 public:
  using Session = velmora::Task<void> (*)(tcp::socket);
  Server(Session session, unsigned threads) : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    acceptor_.listen(4096);
    asio::co_spawn(io_, loop(session), asio::detached);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~Server() {
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  [[nodiscard]] std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  velmora::Task<void> loop(Session session) {
    for (;;) {
      auto socket = co_await acceptor_.async_accept(asio::use_awaitable);
      asio::co_spawn(io_, session(std::move(socket)), asio::detached);
    }
  }
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::vector<std::thread> threads_;
};

velmora::Task<void> sink(tcp::socket s) {
  std::vector<char> buffer(256 * 1024);
  std::uint64_t total = 0;
  for (;;) {
    auto [e, n] = co_await s.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
    total += n;
    if (e) break;
  }
  std::string ack = std::to_string(total);
  co_await asio::async_write(s, asio::buffer(ack), asio::as_tuple(asio::use_awaitable));
}

velmora::Task<void> echo(tcp::socket s) {
  s.set_option(tcp::no_delay(true));
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    auto [e, n] = co_await s.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
    if (e) break;
    auto [we, wn] = co_await asio::async_write(s, asio::buffer(buffer.data(), n), asio::as_tuple(asio::use_awaitable));
    if (we) break;
  }
}

// Our proxy behind a listener on the application runtime, as the shell runs it.
class RuntimeProxy {
 public:
  explicit RuntimeProxy(velmora::net::RouteState route)
      : acceptor_(std::make_shared<tcp::acceptor>(velmora::runtime(),
                                                  tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))) {
    acceptor_->listen(4096);
    velmora::spawn(loop(acceptor_, std::move(route)));
  }
  ~RuntimeProxy() {
    boost::system::error_code ignored;
    acceptor_->close(ignored);
  }
  [[nodiscard]] std::uint16_t port() const { return acceptor_->local_endpoint().port(); }

 private:
  // Shares the acceptor: the loop may still be resuming from the close on a runtime thread.
  static velmora::Task<void> loop(std::shared_ptr<tcp::acceptor> acceptor, velmora::net::RouteState route) {
    for (;;) {
      auto socket = co_await acceptor->async_accept(asio::use_awaitable);
      velmora::spawn(velmora::net::serve_proxy_connection(std::move(socket), route));
    }
  }
  std::shared_ptr<tcp::acceptor> acceptor_;
};

// The reference relay: for each accepted connection, a connection to the target and one
// blocking thread per direction copying 64 KiB at a time.
class ThreadRelay {
 public:
  explicit ThreadRelay(std::uint16_t target)
      : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), target_(target) {
    accept_thread_ = std::thread([this] {
      for (;;) {
        tcp::socket client(io_);
        boost::system::error_code e;
        acceptor_.accept(client, e);
        if (e) return;
        auto upstream = std::make_shared<tcp::socket>(io_);
        upstream->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), target_));
        auto down = std::make_shared<tcp::socket>(std::move(client));
        copies_.emplace_back([down, upstream] { copy(*down, *upstream); });
        copies_.emplace_back([down, upstream] { copy(*upstream, *down); });
      }
    });
  }
  ~ThreadRelay() {
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    accept_thread_.join();
    for (auto& t : copies_) t.join();
  }
  [[nodiscard]] std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  static void copy(tcp::socket& from, tcp::socket& to) {
    std::vector<char> buffer(64 * 1024);
    for (;;) {
      boost::system::error_code e;
      std::size_t n = from.read_some(asio::buffer(buffer), e);
      if (e) break;
      asio::write(to, asio::buffer(buffer.data(), n), e);
      if (e) break;
    }
    boost::system::error_code ignored;
    to.shutdown(tcp::socket::shutdown_send, ignored);
  }
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::uint16_t target_;
  std::thread accept_thread_;
  std::vector<std::thread> copies_;
};

asio::io_context client_io;

tcp::socket open(std::uint16_t port) {
  tcp::socket s(client_io);
  s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  s.set_option(tcp::no_delay(true));
  return s;
}

// A connection to the target on `target_port`, straight or through our proxy.
tcp::socket open_via(std::uint16_t proxy_port, std::uint16_t target_port) {
  if (proxy_port == 0) return open(target_port);
  auto s = open(proxy_port);
  std::string request = "CONNECT 127.0.0.1:" + std::to_string(target_port) + " HTTP/1.1\r\n\r\n";
  asio::write(s, asio::buffer(request));
  std::string reply(kConnectEstablished.size(), '\0');
  asio::read(s, asio::buffer(reply));
  if (reply != kConnectEstablished) throw std::runtime_error("tunnel refused");
  return s;
}

double upload_mib_per_s(tcp::socket s, std::size_t bytes) {
  std::vector<char> chunk(256 * 1024, 'x');
  auto start = Clock::now();
  for (std::size_t sent = 0; sent < bytes; sent += chunk.size()) asio::write(s, asio::buffer(chunk));
  s.shutdown(tcp::socket::shutdown_send);
  char ack[32];
  boost::system::error_code e;
  s.read_some(asio::buffer(ack), e);  // the sink answers after it read everything
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds;
}

std::vector<double> ping_pong_us(tcp::socket s, int rounds) {
  std::vector<double> out;
  char message[64] = {};
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    asio::write(s, asio::buffer(message));
    asio::read(s, asio::buffer(message));
    out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(out.begin(), out.end());
  return out;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double percentile(const std::vector<double>& sorted, double p) {
  return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * static_cast<double>(sorted.size())))];
}

}  // namespace

int main() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);

  velmora::net::RouteSettings settings;
  settings.product_hosts = {"site.velmora.test", "www.velmora.test"};
  settings.tls = velmora::net::make_tls_config({}, {});
  velmora::net::RouteState route(std::move(settings), std::nullopt);

  Server sink_server(sink, 2), echo_server(echo, 4);
  RuntimeProxy proxy(route);
  ThreadRelay thread_relay(sink_server.port());

  // socat as a reference relay to the sink.
  unsigned socat_port = 20000 + static_cast<unsigned>(std::rand() % 20000);
  std::string socat = "socat TCP-LISTEN:" + std::to_string(socat_port) + ",bind=127.0.0.1,reuseaddr,fork TCP:127.0.0.1:" +
                      std::to_string(sink_server.port()) + " & echo $! > /tmp/velmora_bench_socat.pid";
  bool have_socat = std::system(socat.c_str()) == 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // socat's listener comes up

  const std::size_t bytes = 256 * 1024 * 1024;
  const int rounds_of_uploads = 5;
  std::vector<double> direct, ours, via_socat, via_threads, to_direct, to_socat, to_threads;
  for (int round = 0; round < rounds_of_uploads; ++round) {
    direct.push_back(upload_mib_per_s(open(sink_server.port()), bytes));
    ours.push_back(upload_mib_per_s(open_via(proxy.port(), sink_server.port()), bytes));
    via_socat.push_back(have_socat ? upload_mib_per_s(open(static_cast<std::uint16_t>(socat_port)), bytes) : 0);
    via_threads.push_back(upload_mib_per_s(open(thread_relay.port()), bytes));
    to_direct.push_back(ours.back() / direct.back());
    to_socat.push_back(have_socat ? ours.back() / via_socat.back() : 0.0);
    to_threads.push_back(ours.back() / via_threads.back());
  }
  if (have_socat) (void)std::system("kill $(cat /tmp/velmora_bench_socat.pid) 2>/dev/null");
  std::printf("throughput MiB/s, median of %d rounds: direct %.0f, proxy %.0f, socat %.0f, two-thread relay %.0f\n",
              rounds_of_uploads, median(direct), median(ours), median(via_socat), median(via_threads));
  std::printf("  per-round ratio medians: proxy/direct %.2f, proxy/socat %.2f, proxy/two-thread relay %.2f\n",
              median(to_direct), median(to_socat), median(to_threads));

  // 1,000 tunnels open at once, each echoing 4 KiB.
  const int tunnels = 1000;
  std::vector<tcp::socket> open_tunnels;
  int failures = 0, resets = 0;
  auto start = Clock::now();
  for (int i = 0; i < tunnels; ++i) {
    try {
      open_tunnels.push_back(open_via(proxy.port(), echo_server.port()));
    } catch (const std::exception&) {
      ++failures;
    }
  }
  std::string payload(4096, 'e');
  for (auto& s : open_tunnels) {
    boost::system::error_code e;
    asio::write(s, asio::buffer(payload), e);
    if (e == asio::error::connection_reset) ++resets;
  }
  for (auto& s : open_tunnels) {
    std::string back(payload.size(), '\0');
    boost::system::error_code e;
    asio::read(s, asio::buffer(back), e);
    if (e == asio::error::connection_reset) ++resets;
    else if (e || back != payload) ++failures;
  }
  double tunnel_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  open_tunnels.clear();
  std::printf("concurrent tunnels: %d opened and echoed in %.2f s, %d failures, %d resets\n", tunnels, tunnel_seconds,
              failures, resets);

  // Added latency of one 64-byte round trip.
  const int rounds = 20000;
  auto direct_rtt = ping_pong_us(open(echo_server.port()), rounds);
  auto proxy_rtt = ping_pong_us(open_via(proxy.port(), echo_server.port()), rounds);
  double d50 = percentile(direct_rtt, 0.5), d99 = percentile(direct_rtt, 0.99);
  double p50 = percentile(proxy_rtt, 0.5), p99 = percentile(proxy_rtt, 0.99);
  std::printf("round trip us: direct median %.1f p99 %.1f; proxy median %.1f p99 %.1f\n", d50, d99, p50, p99);
  std::printf("  added latency: median %.1f us, p99 %.1f us; ratio median %.2f, p99 %.2f\n", p50 - d50, p99 - d99,
              p50 / d50, p99 / d99);
  return 0;
}
