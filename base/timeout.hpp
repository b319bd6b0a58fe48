#pragma once
// "Operation or time-out": runs an awaitable against a deadline of a `Clock`. Whichever ends
// first decides: when the time runs out first the operation is cancelled (through Asio's
// per-operation cancellation) and none comes back; when the operation throws first, its
// exception comes back at once rather than waiting for the deadline.
//
// The race runs on a strand of the caller's executor: on the runtime's several threads the
// winner's cancellation of the loser must not race with the loser's own progress.
//
// The loser is always awaited to its end, so an operation that ignores cancellation delays
// the answer until it finishes.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <exception>
#include <optional>

#include "base/clock.hpp"
#include "base/runtime.hpp"

namespace velmora {

namespace detail {

// Boost 1.81's co_spawn throws out of its entry point (into the run loop, with the completion
// never delivered) when a spawned coroutine is cancelled before it first suspended or before
// it got going. The race is therefore launched from inside its strand, so both sides start at
// once, and each side suspends once before its work, leaving a pending cancellation to the
// side's first real wait.
Task<void> settle_first();

template <class T>
Task<std::optional<T>> guarded_branch(Task<T> op) {
  co_await settle_first();
  co_return std::optional<T>(co_await std::move(op));
}

Task<void> guarded_branch(Task<void> op);

/// Runs on the strand; returns the operation's value, none on time-out, or rethrows.
template <class T>
Task<std::optional<T>> race(Task<T> op, Clock::duration limit, Clock& clock) {
  auto strand = co_await asio::this_coro::executor;
  auto [order, op_error, value, sleep_error] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(strand, guarded_branch(std::move(op)), asio::deferred),
          asio::co_spawn(strand, guarded_branch(clock.sleep(limit)), asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::deferred);
  if (order[0] == 0) {
    if (op_error) std::rethrow_exception(op_error);
    co_return std::move(value);
  }
  if (sleep_error) std::rethrow_exception(sleep_error);
  co_return std::nullopt;
}

}  // namespace detail

/// The value of `op`, or none when `limit` passed first on `clock`. Rethrows what `op` threw.
template <class T>
Task<std::optional<T>> with_timeout(Task<T> op, Clock::duration limit, Clock& clock = system_clock()) {
  co_return co_await on_strand(detail::race(std::move(op), limit, clock));
}

/// For operations without a value: true when `op` finished in time. Rethrows what `op` threw.
Task<bool> with_timeout(Task<void> op, Clock::duration limit, Clock& clock = system_clock());

}  // namespace velmora
