#include "core/src/net/relay.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>

namespace velmora::net {
namespace {

// Buffers copied in a row by one direction before it lets the other direction (and other
// work of its thread) run: a sender that never pauses must not starve the way back.
constexpr int kRoundsBeforeYield = 16;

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

// Non-blocking reads and writes, waiting for readiness only when the kernel has nothing to
// give or no room to take. An Asio read or write operation would complete through the
// scheduler's queue every time, handing the relay from thread to thread; this loop stays on
// the thread that saw the socket ready for as long as bytes flow.
Task<void> copy_direction(tcp::socket& from, tcp::socket& to, RelayEnds& ends) {
  auto buffer = std::make_unique<char[]>(kRelayBuffer);
  boost::system::error_code error;
  int rounds = 0;
  while (!ends.failed) {
    const std::size_t n = from.read_some(asio::buffer(buffer.get(), kRelayBuffer), error);
    if (error == asio::error::would_block) {
      rounds = 0;
      auto [wait_error] = co_await from.async_wait(tcp::socket::wait_read, asio::as_tuple(asio::use_awaitable));
      if (wait_error) break;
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
        auto [wait_error] = co_await to.async_wait(tcp::socket::wait_write, asio::as_tuple(asio::use_awaitable));
        error = wait_error;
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

// Both directions and their completions run on one strand: a failure's cancellation never
// races with the other direction's progress, and neither needs a lock.
Task<void> relay_on_strand(tcp::socket& a, tcp::socket& b) {
  auto strand = co_await asio::this_coro::executor;
  RelayEnds ends{a, b};
  boost::system::error_code error;
  a.non_blocking(true, error);
  if (!error) b.non_blocking(true, error);
  if (error) co_return;
  // Waits for both and never cancels either: each direction ends itself (and, on failure,
  // the other through `ends`).
  co_await asio::experimental::make_parallel_group(asio::co_spawn(strand, copy_direction(a, b, ends), asio::deferred),
                                                   asio::co_spawn(strand, copy_direction(b, a, ends), asio::deferred))
      .async_wait(asio::experimental::wait_for_all(), asio::deferred);
}

}  // namespace

Task<void> relay(tcp::socket& a, tcp::socket& b) {
  const auto strand = asio::make_strand(co_await asio::this_coro::executor);
  try {
    co_await asio::co_spawn(strand, relay_on_strand(a, b), asio::use_awaitable);
  } catch (const std::exception&) {
    // The relay's outcome is not examined.
  }
}

}  // namespace velmora::net
