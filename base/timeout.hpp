#pragma once
// "Operation or time-out": runs an awaitable against a deadline of a `Clock`. When the time
// runs out first the operation is cancelled (through Asio's cancellation) and none comes back.
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <optional>
#include <variant>

#include "base/clock.hpp"

namespace velmora {

/// The value of `op`, or none when `limit` passed first on `clock`.
template <class T>
Task<std::optional<T>> with_timeout(Task<T> op, Clock::duration limit, Clock& clock = system_clock()) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto outcome = co_await (std::move(op) || clock.sleep(limit));
  if (outcome.index() == 0) co_return std::optional<T>(std::move(std::get<0>(outcome)));
  co_return std::nullopt;
}

/// For operations without a value: true when `op` finished in time.
Task<bool> with_timeout(Task<void> op, Clock::duration limit, Clock& clock = system_clock());

}  // namespace velmora
