#include "core/src/net/relay.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velmora::net {
namespace {

// Buffers moved in a row by one direction before it lets the other direction (and other
// work of its thread) run: a sender that never pauses must not starve the way back.
constexpr int kRoundsBeforeYield = 16;

// Empty pipes kept per thread for the next direction that has bytes to move.
constexpr std::size_t kPooledPipes = 8;

// Shared by the two directions of one relay; touched only on the relay's strand.
struct RelayEnds {
  tcp::socket& a;
  tcp::socket& b;
  bool failed = false;

  // The first failure ends both directions: the other one's pending wait completes with
  // "aborted", and the flag keeps it from starting another.
  void fail() {
    if (failed) return;
    failed = true;
    boost::system::error_code ignored;
    a.cancel(ignored);
    b.cancel(ignored);
  }
};

using Direction = Task<void> (*)(tcp::socket& from, tcp::socket& to, RelayEnds& ends);

Task<bool> wait_ready(tcp::socket& socket, tcp::socket::wait_type what) {
  auto [wait_error] = co_await socket.async_wait(what, asio::as_tuple(asio::use_awaitable));
  co_return !wait_error;
}

// Non-blocking reads and writes, waiting for readiness only when the kernel has nothing to
// give or no room to take. An Asio read or write operation would complete through the
// scheduler's queue every time; this loop stays on the thread that saw the socket ready for
// as long as bytes flow.
Task<void> copy_direction(tcp::socket& from, tcp::socket& to, RelayEnds& ends) {
  auto buffer = std::make_unique<char[]>(kRelayBuffer);
  boost::system::error_code error;
  int rounds = 0;
  while (!ends.failed) {
    const std::size_t n = from.read_some(asio::buffer(buffer.get(), kRelayBuffer), error);
    if (error == asio::error::would_block) {
      rounds = 0;
      if (!co_await wait_ready(from, tcp::socket::wait_read)) break;
      continue;
    }
    if (error == asio::error::eof) {
      to.shutdown(tcp::socket::shutdown_send, error);
      co_return;
    }
    if (error) break;
    for (std::size_t sent = 0; sent < n && !ends.failed;) {
      sent += to.write_some(asio::buffer(buffer.get() + sent, n - sent), error);
      if (error == asio::error::would_block) {
        rounds = 0;
        error = co_await wait_ready(to, tcp::socket::wait_write) ? boost::system::error_code()
                                                                   : asio::error::operation_aborted;
      }
      if (error) break;
    }
    if (error) break;
    if (++rounds == kRoundsBeforeYield) {
      rounds = 0;
      co_await asio::post(asio::use_awaitable);
    }
  }
  ends.fail();
}

// The thread's empty pipes. A direction holds a pipe only while bytes are in it, so idle
// tunnels hold no descriptors beyond their sockets.
struct PipePool {
  std::vector<std::array<int, 2>> free;
  PipePool() = default;
  PipePool(const PipePool&) = delete;
  PipePool& operator=(const PipePool&) = delete;
  ~PipePool() {
    for (const auto& ends : free) {
      ::close(ends[0]);
      ::close(ends[1]);
    }
  }
};

PipePool& pipe_pool() {
  thread_local PipePool pool;
  return pool;
}

// A pipe taken from the pool; it goes back when it is dropped empty, and is closed when it
// is dropped with bytes still in it (the direction failed).
class PipeLease {
 public:
  static std::optional<PipeLease> take() {
    auto& pool = pipe_pool();
    if (!pool.free.empty()) {
      const auto ends = pool.free.back();
      pool.free.pop_back();
      return PipeLease(ends);
    }
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_NONBLOCK | O_CLOEXEC) != 0) return std::nullopt;
    // Past the user's soft limit on pipe memory the kernel refuses a larger pipe; the pipe
    // then moves what its own capacity holds.
    (void)::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(kSplicePipe));
    return PipeLease(ends);
  }
  PipeLease(PipeLease&& other) noexcept
      : ends_(std::exchange(other.ends_, {-1, -1})), pending_(std::exchange(other.pending_, 0)) {}
  PipeLease& operator=(PipeLease&&) = delete;
  ~PipeLease() {
    if (ends_[0] < 0) return;
    auto& pool = pipe_pool();
    if (pending_ == 0 && pool.free.size() < kPooledPipes) {
      pool.free.push_back(ends_);
      return;
    }
    ::close(ends_[0]);
    ::close(ends_[1]);
  }
  [[nodiscard]] int read_end() const noexcept { return ends_[0]; }
  [[nodiscard]] int write_end() const noexcept { return ends_[1]; }
  /// Bytes in the pipe.
  [[nodiscard]] std::size_t pending() const noexcept { return pending_; }
  void filled(std::size_t n) noexcept { pending_ += n; }
  void drained(std::size_t n) noexcept { pending_ -= n; }

 private:
  explicit PipeLease(std::array<int, 2> ends) : ends_(ends) {}
  std::array<int, 2> ends_;
  std::size_t pending_ = 0;
};

bool blocks_pipe_signal() {
  // The mask of a thread that blocks SIGPIPE is set when the thread starts (the network
  // loops); a thread's answer is read once.
  thread_local const bool blocked = [] {
    sigset_t current;
    sigemptyset(&current);
    pthread_sigmask(SIG_BLOCK, nullptr, &current);
    return sigismember(&current, SIGPIPE) == 1;
  }();
  return blocked;
}

// splice(2) into a socket raises SIGPIPE once the peer has gone, where send(2) would be told
// not to. On a thread that does not block the signal, it is blocked around the call and a
// SIGPIPE the call raised is taken off before the mask is restored.
ssize_t splice_to_socket(int pipe_read, int socket, std::size_t length) {
  constexpr unsigned kFlags = SPLICE_F_MOVE | SPLICE_F_NONBLOCK;
  if (blocks_pipe_signal()) return ::splice(pipe_read, nullptr, socket, nullptr, length, kFlags);
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  const ssize_t written = ::splice(pipe_read, nullptr, socket, nullptr, length, kFlags);
  const int error = errno;
  if (written < 0 && error == EPIPE) {
    const timespec no_wait{};
    (void)sigtimedwait(&pipe_signal, nullptr, &no_wait);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return written;
}

// Moves the pipe's bytes into `to`; false once the direction has failed.
Task<bool> drain_pipe(PipeLease& pipe, tcp::socket& to, RelayEnds& ends) {
  while (pipe.pending() > 0) {
    if (ends.failed) co_return false;
    const ssize_t n = splice_to_socket(pipe.read_end(), to.native_handle(), pipe.pending());
    if (n > 0) {
      pipe.drained(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      if (!co_await wait_ready(to, tcp::socket::wait_write)) co_return false;
    } else if (n == 0 || errno != EINTR) {
      co_return false;
    }
  }
  co_return true;
}

// The same loop as `copy_direction` with the bytes moved by the kernel from one socket into
// a pipe and from the pipe into the other socket, never through user space. With no pipe to
// be had (out of descriptors), the direction goes on copying.
Task<void> splice_direction(tcp::socket& from, tcp::socket& to, RelayEnds& ends) {
  std::optional<PipeLease> pipe;
  int rounds = 0;
  while (!ends.failed) {
    if (!pipe) {
      auto taken = PipeLease::take();
      if (!taken) {
        co_await copy_direction(from, to, ends);
        co_return;
      }
      pipe.emplace(std::move(*taken));
    }
    // As much as the pipe takes: a splice into a pipe stops at its capacity.
    const ssize_t n = ::splice(from.native_handle(), nullptr, pipe->write_end(), nullptr, kSplicePipe,
                               SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      rounds = 0;
      pipe.reset();  // empty: back to the pool while the direction waits
      if (!co_await wait_ready(from, tcp::socket::wait_read)) break;
      continue;
    }
    if (n == 0) {
      boost::system::error_code ignored;
      to.shutdown(tcp::socket::shutdown_send, ignored);
      co_return;
    }
    if (n < 0) break;
    pipe->filled(static_cast<std::size_t>(n));
    if (!co_await drain_pipe(*pipe, to, ends)) break;
    if (++rounds == kRoundsBeforeYield) {
      rounds = 0;
      co_await asio::post(asio::use_awaitable);
    }
  }
  ends.fail();
}

// Both directions and their completions run on one strand: a failure's cancellation never
// races with the other direction's progress, and neither needs a lock.
Task<void> relay_on_strand(tcp::socket& a, tcp::socket& b, Direction direction) {
  auto strand = co_await asio::this_coro::executor;
  RelayEnds ends{a, b};
  boost::system::error_code error;
  a.non_blocking(true, error);
  if (!error) b.non_blocking(true, error);
  if (error) co_return;
  // Waits for both and never cancels either: each direction ends itself (and, on failure,
  // the other through `ends`).
  co_await asio::experimental::make_parallel_group(asio::co_spawn(strand, direction(a, b, ends), asio::deferred),
                                                   asio::co_spawn(strand, direction(b, a, ends), asio::deferred))
      .async_wait(asio::experimental::wait_for_all(), asio::deferred);
}

Task<void> relay_with(tcp::socket& a, tcp::socket& b, Direction direction) {
  const auto strand = asio::make_strand(co_await asio::this_coro::executor);
  try {
    co_await asio::co_spawn(strand, relay_on_strand(a, b, direction), asio::use_awaitable);
  } catch (const std::exception&) {
    // The relay's outcome is not examined.
  }
}

}  // namespace

Task<void> relay(tcp::socket& a, tcp::socket& b) { return relay_with(a, b, splice_direction); }

Task<void> copy_relay(tcp::socket& a, tcp::socket& b) { return relay_with(a, b, copy_direction); }

}  // namespace velmora::net
