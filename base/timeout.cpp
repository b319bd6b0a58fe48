#include "base/timeout.hpp"

namespace velmora {

Task<bool> with_timeout(Task<void> op, Clock::duration limit, Clock& clock) {
  auto executor = co_await asio::this_coro::executor;
  auto [order, op_error, sleep_error] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, std::move(op), asio::deferred),
          asio::co_spawn(executor, clock.sleep(limit), asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::deferred);
  if (order[0] == 0) {
    if (op_error) std::rethrow_exception(op_error);
    co_return true;
  }
  if (sleep_error) std::rethrow_exception(sleep_error);
  co_return false;
}

}  // namespace velmora
