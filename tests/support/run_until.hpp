#pragma once
// Drives a test's own io_context until a condition holds or a generous deadline passes, for
// tests that step asynchronous code without sleeping.
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>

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

}  // namespace velmora::testing
