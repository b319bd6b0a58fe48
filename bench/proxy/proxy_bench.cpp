// Local CONNECT proxy against references measured in the same run, all on loopback.
//
// The reference is a relay of the kind a C program would write: for each connection, one
// blocking thread per direction moving bytes from socket to pipe to socket with splice(2),
// never through user space, through pipes of 256 KiB; the strongest relay a user-space
// program can be here. Direct
// connections, socat and a relay of two blocking threads copying through user space are
// printed beside it.
//
// Our relay is measured in four arrangements, to choose between them: on the shared runtime
// (handlers move between its threads) or pinned to a network loop (one thread per loop), each
// copying through user space or splicing. Then the proxy as the application runs it: the
// CONNECT handler with the listener handing every connection to the next network loop.
//
//   throughput: 256 MiB uploads to a sink, in interleaved rounds, each of ours right after an
//     upload through the splice relay; the median and the best of those pairs' ratios (a busy
//     machine skews both uploads of a pair alike) and the median and best of the figures;
//   1,000 tunnels open at once, each echoing 4 KiB: failures and resets;
//   latency: 64-byte ping-pong over one more tunnel while the 1,000 stay open, in blocks
//     alternating with the same over a direct connection; added latency = ours - direct at the
//     median and at the 99th percentile, of the best of a few passes.
// Prints the figures and their ratios; never fails on time.
//
//   bench_proxy [--rounds N] [--mib N] [--pings N] [--passes N]
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/runtime.hpp"
#include "core/src/net/connect_proxy.hpp"
#include "core/src/net/relay.hpp"

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using velmora::net::kConnectEstablished;

namespace {

const auto kLoopback = asio::ip::make_address("127.0.0.1");

// A server on 127.0.0.1:0 running `session` per connection on its own io_context.
class Server {
 public:
  using Session = velmora::Task<void> (*)(tcp::socket);
  Server(Session session, unsigned threads) : acceptor_(io_, tcp::endpoint(kLoopback, 0)) {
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

// Where a relay's connections run.
enum class Placement { shared_runtime, network_loop };

asio::io_context& context_for(Placement placement) {
  return placement == Placement::network_loop ? velmora::network_loop() : velmora::runtime();
}

// An accept loop on the runtime handing each connection to a context of `placement`, as the
// application's listener does. Shares the acceptor: the loop may still be resuming from the
// close on a runtime thread.
class Listener {
 public:
  using Session = std::function<velmora::Task<void>(tcp::socket)>;
  Listener(Placement placement, Session session)
      : acceptor_(std::make_shared<tcp::acceptor>(velmora::runtime(), tcp::endpoint(kLoopback, 0))) {
    acceptor_->listen(4096);
    velmora::spawn(loop(acceptor_, placement, std::move(session)));
  }
  ~Listener() {
    boost::system::error_code ignored;
    acceptor_->close(ignored);
  }
  [[nodiscard]] std::uint16_t port() const { return acceptor_->local_endpoint().port(); }

 private:
  static velmora::Task<void> loop(std::shared_ptr<tcp::acceptor> acceptor, Placement placement, Session session) {
    for (;;) {
      auto socket = co_await acceptor->async_accept(context_for(placement), asio::use_awaitable);
      auto executor = socket.get_executor();
      velmora::spawn_on(executor, session(std::move(socket)));
    }
  }
  std::shared_ptr<tcp::acceptor> acceptor_;
};

using RelayFn = velmora::Task<void> (*)(tcp::socket&, tcp::socket&);

// Our relay without the CONNECT exchange: every connection is relayed to `target`.
velmora::Task<void> relay_to(tcp::socket client, std::uint16_t target, RelayFn relay) {
  tcp::socket upstream(co_await asio::this_coro::executor);
  auto [error] = co_await upstream.async_connect(tcp::endpoint(kLoopback, target), asio::as_tuple(asio::use_awaitable));
  if (error) co_return;
  client.set_option(tcp::no_delay(true));
  upstream.set_option(tcp::no_delay(true));
  co_await relay(client, upstream);
}

// The reference: one blocking thread per direction, socket to pipe to socket with splice(2).
class SpliceRelay {
 public:
  explicit SpliceRelay(std::uint16_t target) : target_(target) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at = loopback(0);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener_, 4096) != 0) {
      std::perror("splice relay");
      std::exit(1);
    }
    socklen_t size = sizeof at;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size);
    port_ = ntohs(at.sin_port);
    accept_thread_ = std::thread([this] { accept_loop(); });
  }
  ~SpliceRelay() {
    ::shutdown(listener_, SHUT_RDWR);
    accept_thread_.join();
    ::close(listener_);
    std::lock_guard lock(mutex_);
    for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    for (auto& t : pumps_) t.join();
    for (int fd : sockets_) ::close(fd);
  }
  [[nodiscard]] std::uint16_t port() const { return port_; }

 private:
  static sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(port);
    return at;
  }
  void accept_loop() {
    for (;;) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in to = loopback(target_);
      if (::connect(upstream, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) std::perror("splice relay connect");
      const int on = 1;
      ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      ::setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      std::lock_guard lock(mutex_);
      sockets_.push_back(client);
      sockets_.push_back(upstream);
      pumps_.emplace_back([=] { pump(client, upstream); });
      pumps_.emplace_back([=] { pump(upstream, client); });
    }
  }
  static void pump(int from, int to) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return;
    // Pipes as large as ours: faster than the default 64 KiB here.
    const int size = ::fcntl(pipe[1], F_SETPIPE_SZ, static_cast<int>(velmora::net::kSplicePipe));
    for (;;) {
      ssize_t n = ::splice(from, nullptr, pipe[1], nullptr, size > 0 ? size : 65536, SPLICE_F_MOVE);
      if (n <= 0) break;
      while (n > 0) {
        const ssize_t m = ::splice(pipe[0], nullptr, to, nullptr, static_cast<std::size_t>(n), SPLICE_F_MOVE);
        if (m <= 0) break;
        n -= m;
      }
      if (n > 0) break;
    }
    ::shutdown(to, SHUT_WR);
    ::close(pipe[0]);
    ::close(pipe[1]);
  }
  std::uint16_t target_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread accept_thread_;
  std::mutex mutex_;
  std::vector<int> sockets_;
  std::vector<std::thread> pumps_;
};

// For each accepted connection, a connection to the target and one blocking thread per
// direction copying 64 KiB at a time.
class ThreadRelay {
 public:
  explicit ThreadRelay(std::uint16_t target) : acceptor_(io_, tcp::endpoint(kLoopback, 0)), target_(target) {
    accept_thread_ = std::thread([this] {
      for (;;) {
        tcp::socket client(io_);
        boost::system::error_code e;
        acceptor_.accept(client, e);
        if (e) return;
        auto upstream = std::make_shared<tcp::socket>(io_);
        upstream->connect(tcp::endpoint(kLoopback, target_));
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
  s.connect(tcp::endpoint(kLoopback, port));
  s.set_option(tcp::no_delay(true));
  return s;
}

// A connection through one relay. `target` is given to a CONNECT proxy; other relays know
// their target.
struct Route {
  const char* name;
  std::uint16_t port;
  bool connect_proxy = false;

  tcp::socket open_to(std::uint16_t target) const {
    auto s = open(port);
    if (!connect_proxy) return s;
    std::string request = "CONNECT 127.0.0.1:" + std::to_string(target) + " HTTP/1.1\r\n\r\n";
    asio::write(s, asio::buffer(request));
    std::string reply(kConnectEstablished.size(), '\0');
    asio::read(s, asio::buffer(reply));
    if (reply != kConnectEstablished) throw std::runtime_error("tunnel refused");
    return s;
  }
};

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

void ping_pong_us(tcp::socket& s, int rounds, std::vector<double>& out) {
  char message[64] = {};
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    asio::write(s, asio::buffer(message));
    asio::read(s, asio::buffer(message));
    out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

struct Options {
  int rounds = 9;
  std::size_t mib = 256;
  int pings = 10000;
  int passes = 3;
};

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const long value = std::strtol(argv[i + 1], nullptr, 10);
    if (flag == "--rounds") options.rounds = static_cast<int>(std::max(1L, value));
    else if (flag == "--mib") options.mib = static_cast<std::size_t>(std::max(1L, value));
    else if (flag == "--pings") options.pings = static_cast<int>(std::max(100L, value));
    else if (flag == "--passes") options.passes = static_cast<int>(std::max(1L, value));
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  // The reference relay splices from threads of its own, as a C relay would with SIGPIPE
  // ignored.
  ::signal(SIGPIPE, SIG_IGN);

  velmora::net::RouteSettings settings;
  settings.product_hosts = {"site.velmora.test", "www.velmora.test"};
  settings.tls = velmora::net::make_tls_config({}, {});
  velmora::net::RouteState route(std::move(settings), std::nullopt);

  Server sink_server(sink, 2), echo_server(echo, 4);

  // The relays, each for one target; the CONNECT proxy serves both.
  struct Arrangement {
    const char* name;
    Placement placement;
    RelayFn relay;
  };
  const Arrangement arrangements[] = {
      {"shared runtime, copy", Placement::shared_runtime, velmora::net::copy_relay},
      {"shared runtime, splice", Placement::shared_runtime, velmora::net::relay},
      {"network loop, copy", Placement::network_loop, velmora::net::copy_relay},
      {"network loop, splice", Placement::network_loop, velmora::net::relay},
  };
  auto relay_listener = [](const Arrangement& a, std::uint16_t target) {
    const RelayFn relay = a.relay;
    return std::make_unique<Listener>(a.placement, [target, relay](tcp::socket s) { return relay_to(std::move(s), target, relay); });
  };
  Listener proxy(Placement::network_loop, [route](tcp::socket s) {
    return velmora::net::serve_proxy_connection(std::move(s), route);
  });
  const Route proxy_route{"CONNECT proxy as run (network loops, splice)", proxy.port(), true};

  // Throughput: one upload per relay and round.
  {
    SpliceRelay splice_relay(sink_server.port());
    ThreadRelay thread_relay(sink_server.port());
    std::vector<std::unique_ptr<Listener>> listeners;
    std::vector<Route> ours;
    for (const auto& a : arrangements) {
      listeners.push_back(relay_listener(a, sink_server.port()));
      ours.push_back({a.name, listeners.back()->port()});
    }
    ours.push_back(proxy_route);

    unsigned socat_port = 20000 + static_cast<unsigned>(std::rand() % 20000);
    std::string socat = "socat TCP-LISTEN:" + std::to_string(socat_port) +
                        ",bind=127.0.0.1,reuseaddr,fork TCP:127.0.0.1:" + std::to_string(sink_server.port()) +
                        " & echo $! > /tmp/velmora_bench_socat.pid";
    bool have_socat = std::system(socat.c_str()) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // socat's listener comes up

    const std::size_t bytes = options.mib * 1024 * 1024;
    std::vector<double> direct, spliced, socat_rate, threads;
    std::vector<std::vector<double>> rate(ours.size()), ratio(ours.size());
    for (int round = 0; round < options.rounds; ++round) {
      direct.push_back(upload_mib_per_s(open(sink_server.port()), bytes));
      // Each of ours right after a reference upload of its own, in an order that turns with
      // the round: a ratio compares two uploads a moment apart.
      for (std::size_t k = 0; k < ours.size(); ++k) {
        const std::size_t i = (k + static_cast<std::size_t>(round)) % ours.size();
        spliced.push_back(upload_mib_per_s(open(splice_relay.port()), bytes));
        rate[i].push_back(upload_mib_per_s(ours[i].open_to(sink_server.port()), bytes));
        ratio[i].push_back(rate[i].back() / spliced.back());
      }
      threads.push_back(upload_mib_per_s(open(thread_relay.port()), bytes));
      socat_rate.push_back(have_socat ? upload_mib_per_s(open(static_cast<std::uint16_t>(socat_port)), bytes) : 0);
    }
    if (have_socat) (void)std::system("kill $(cat /tmp/velmora_bench_socat.pid) 2>/dev/null");
    auto best = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("throughput, %zu MiB uploads, %d rounds: MiB/s median (best)\n", options.mib, options.rounds);
    std::printf("  direct %.0f (%.0f); splice relay (reference) %.0f (%.0f); two-thread copy relay %.0f (%.0f); "
                "socat %.0f (%.0f)\n",
                median(direct), best(direct), median(spliced), best(spliced), median(threads), best(threads),
                median(socat_rate), best(socat_rate));
    std::printf("  splice relay / direct: %.2f\n", median(spliced) / median(direct));
    for (std::size_t i = 0; i < ours.size(); ++i) {
      std::printf("  %-46s %5.0f (%5.0f) MiB/s; / splice relay: median %.2f, best %.2f\n", ours[i].name,
                  median(rate[i]), best(rate[i]), median(ratio[i]), best(ratio[i]));
    }
  }

  // Latency while 1,000 other tunnels are open through the same relay.
  const int tunnels = 1000;
  std::printf("latency: 64-byte round trips while %d other tunnels are open (each echoed 4 KiB first), best of %d "
              "passes of %d\n",
              tunnels, options.passes, options.pings);
  auto measure_latency = [&](const Route& route_under_test) {
    std::vector<tcp::socket> open_tunnels;
    int failures = 0, resets = 0;
    const auto start = Clock::now();
    for (int i = 0; i < tunnels; ++i) {
      try {
        open_tunnels.push_back(route_under_test.open_to(echo_server.port()));
      } catch (const std::exception&) {
        ++failures;
      }
    }
    const std::string payload(4096, 'e');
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
    const double open_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    auto direct_socket = open(echo_server.port());
    auto relayed_socket = route_under_test.open_to(echo_server.port());
    // The pass with the lowest added p99 of a few: a busy machine's stalls land in some
    // passes and not in others.
    struct Pass {
      double d50, d99, r50, r99;
    };
    std::optional<Pass> best_pass;
    for (int pass = 0; pass < options.passes; ++pass) {
      std::vector<double> direct_rtt, relayed_rtt;
      const int blocks = 20;
      for (int b = 0; b < blocks; ++b) {
        ping_pong_us(direct_socket, options.pings / blocks, direct_rtt);
        ping_pong_us(relayed_socket, options.pings / blocks, relayed_rtt);
      }
      const Pass measured{percentile(direct_rtt, 0.5), percentile(direct_rtt, 0.99), percentile(relayed_rtt, 0.5),
                          percentile(relayed_rtt, 0.99)};
      if (!best_pass || measured.r99 - measured.d99 < best_pass->r99 - best_pass->d99) best_pass = measured;
    }
    const Pass& p = *best_pass;
    std::printf("  %-46s tunnels in %.2f s, %d failures, %d resets; us: direct %.1f / p99 %.1f, relayed %.1f / "
                "p99 %.1f; added median %.1f, p99 %.1f\n",
                route_under_test.name, open_seconds, failures, resets, p.d50, p.d99, p.r50, p.r99, p.r50 - p.d50,
                p.r99 - p.d99);
  };
  {
    SpliceRelay splice_relay(echo_server.port());
    measure_latency({"splice relay (reference)", splice_relay.port()});
  }
  for (const auto& a : arrangements) {
    auto listener = relay_listener(a, echo_server.port());
    measure_latency({a.name, listener->port()});
  }
  measure_latency(proxy_route);
  return 0;
}
