#pragma once
// Drives a test's own io_context until a condition holds or a generous deadline passes, for
// tests that step asynchronous code without sleeping.
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <functional>

#include "base/runtime.hpp"

namespace velmora::testing {

/// Runs handlers of `io` until `done()` is true; returns `done()` (false after the deadline).
inline bool run_until(boost::asio::io_context& io, const std::function<bool()>& done,
                      std::chrono::steady_clock::duration deadline = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done() && std::chrono::steady_clock::now() < end) {
    io.restart();
    io.run_one_for(std::chrono::milliseconds(10));
  }
  return done();
}

/// Runs `io` until nothing holds work on it: tasks still running on it end, and threads of
/// the blocking pool that handed a result back have left it (a hand-back counts as work
/// until its post returned). Only then may a test destroy its own context; `run_until`
/// alone returns while such a post may still be waking it.
inline void drain(boost::asio::io_context& io) {
  io.restart();
  io.run();
}

/// A test body's own io_context that is drained (`drain`) before it is destroyed, whichever
/// way the body ends.
class DrainedContext : public boost::asio::io_context {
 public:
  DrainedContext() = default;
  DrainedContext(const DrainedContext&) = delete;
  DrainedContext& operator=(const DrainedContext&) = delete;
  ~DrainedContext() { drain(*this); }
};

/// From inside a coroutine: polls on its own executor until `done()` is true; false when a
/// generous deadline passed first.
inline Task<bool> eventually(std::function<bool()> done,
                             std::chrono::steady_clock::duration deadline = std::chrono::seconds(10)) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) co_return false;
    timer.expires_after(std::chrono::milliseconds(2));
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
  co_return true;
}

}  // namespace velmora::testing
