/*
 * Races an operation that has no value against a clock's sleep, and starts each side with a step
 * that absorbs an early cancellation.
 */
#include "base/timeout.hpp"

#include <boost/system/system_error.hpp>

namespace velmora {

Task<void> detail::settle_first() {
  // Keeps a cancellation that arrives during the post from throwing there. The setting belongs to
  // the whole coroutine thread, so it must be switched back on before the operation runs.
  co_await asio::this_coro::throw_if_cancelled(false);
  co_await asio::post(asio::use_awaitable);
  co_await asio::this_coro::throw_if_cancelled(true);
  const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) {
    throw boost::system::system_error(asio::error::operation_aborted);
  }
}

Task<void> detail::guarded_branch(Task<void> op) {
  co_await settle_first();
  co_await std::move(op);
}

namespace {

Task<bool> race_void(Task<void> op, Clock::duration limit, Clock& clock) {
  auto strand = co_await asio::this_coro::executor;
  auto [order, op_error, sleep_error] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(strand, detail::guarded_branch(std::move(op)), asio::deferred),
          asio::co_spawn(strand, detail::guarded_branch(clock.sleep(limit)), asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::deferred);
  // Index 0 is the operation, listed first in the group. If the sleep won, the cancelled
  // operation's error is dropped.
  if (order[0] == 0) {
    if (op_error) std::rethrow_exception(op_error);
    co_return true;
  }
  if (sleep_error) std::rethrow_exception(sleep_error);
  co_return false;
}

}  // namespace

Task<bool> with_timeout(Task<void> op, Clock::duration limit, Clock& clock) {
  co_return co_await on_strand(race_void(std::move(op), limit, clock));
}

}  // namespace velmora
