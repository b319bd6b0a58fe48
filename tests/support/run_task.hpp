#pragma once
// Runs one coroutine to its end on a fresh io_context with its own threads, for tests that
// drive asynchronous code from a plain test body. Exceptions escaping the coroutine are
// rethrown in the caller.
//
// The context is never stopped: it runs until nothing holds work on it, so detached tasks
// the coroutine started end first, and a blocking-pool thread that handed a result back
// has left the context before it is destroyed (the hand-back counts as work until then).
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/runtime.hpp"

namespace velmora::testing {

namespace detail {
inline void run_threads(asio::io_context& io, unsigned threads) {
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&] { io.run(); });
  io.run();
  for (auto& t : pool) t.join();
}
}  // namespace detail

template <class T>
T run_task(Task<T> task, unsigned threads = 2) {
  asio::io_context io;
  std::optional<std::conditional_t<std::is_void_v<T>, int, T>> value;
  std::exception_ptr error;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, auto... v) {
    error = e;
    if constexpr (sizeof...(v) > 0) {
      if (!e) value.emplace(std::move(v)...);
    }
  });
  detail::run_threads(io, threads);
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*value);
}

}  // namespace velmora::testing
