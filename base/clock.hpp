#pragma once
// Injectable time. Components take a `Clock&` so tests can move time by hand; production
// passes `system_clock()`.
#include <chrono>
#include <memory>

#include "base/runtime.hpp"

namespace velmora {

class Clock {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  /// Monotonic time, for time-outs and staleness.
  [[nodiscard]] virtual time_point now() const = 0;
  /// Wall-clock time, for values that are stored or shown.
  [[nodiscard]] virtual std::chrono::system_clock::time_point wall_now() const = 0;
  /// Suspends the calling coroutine for `d` of this clock's time. Cancellable through the
  /// coroutine's cancellation slot (throws `operation_aborted` then).
  virtual Task<void> sleep(duration d) = 0;
};

/// The real clock (steady and system clocks, Asio steady timers).
Clock& system_clock();

/// A clock that only moves when told to. Sleepers wake, in deadline order, on the executor
/// they slept on, when `advance` passes their deadline.
class ManualClock final : public Clock {
 public:
  ManualClock();
  ~ManualClock() override;
  [[nodiscard]] time_point now() const override;
  [[nodiscard]] std::chrono::system_clock::time_point wall_now() const override;
  Task<void> sleep(duration d) override;
  /// Moves time forward and wakes every sleeper whose deadline has come.
  void advance(duration d);
  /// Number of coroutines currently sleeping on this clock.
  [[nodiscard]] std::size_t sleepers() const;

 private:
  struct Impl;
  // The sleep holds the clock's state, not the clock: a sleep created while the clock lived
  // may be awaited after it is gone (it then ends at once as cancelled).
  static Task<void> sleep_on(std::shared_ptr<Impl> impl, duration d);
  std::shared_ptr<Impl> impl_;
};

}  // namespace velmora
