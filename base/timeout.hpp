#pragma once
// "Operation or time-out": runs an awaitable against a deadline of a `Clock`. Whichever ends
// first decides: when the time runs out first the operation is cancelled (through Asio's
// per-operation cancellation) and none comes back; when the operation throws first, its
// exception comes back at once rather than waiting for the deadline.
//
// The loser is always awaited to its end, so an operation that ignores cancellation delays
// the answer until it finishes.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <exception>
#include <optional>

#include "base/clock.hpp"

namespace velmora {

namespace detail {
template <class T>
Task<std::optional<T>> wrap_optional(Task<T> op) {
  co_return std::optional<T>(co_await std::move(op));
}
}  // namespace detail

/// The value of `op`, or none when `limit` passed first on `clock`. Rethrows what `op` threw.
template <class T>
Task<std::optional<T>> with_timeout(Task<T> op, Clock::duration limit, Clock& clock = system_clock()) {
  auto executor = co_await asio::this_coro::executor;
  auto [order, op_error, value, sleep_error] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, detail::wrap_optional(std::move(op)), asio::deferred),
          asio::co_spawn(executor, clock.sleep(limit), asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::deferred);
  if (order[0] == 0) {
    if (op_error) std::rethrow_exception(op_error);
    co_return std::move(value);
  }
  if (sleep_error) std::rethrow_exception(sleep_error);
  co_return std::nullopt;
}

/// For operations without a value: true when `op` finished in time. Rethrows what `op` threw.
Task<bool> with_timeout(Task<void> op, Clock::duration limit, Clock& clock = system_clock());

}  // namespace velmora
