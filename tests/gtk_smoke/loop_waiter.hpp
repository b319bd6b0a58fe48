#pragma once
// Runs an application's main loop until a condition holds or a deadline passes. The
// condition is checked on the main thread, once at the start and after every `notify`; a
// watchdog thread ends the loop at the deadline. No sleeps, no polling.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "framework/src/core/app.hpp"

namespace velmora::testing {

class LoopWaiter {
 public:
  explicit LoopWaiter(framework::App app);

  /// Main thread. True when `condition` held before `limit` passed.
  bool run_until(std::function<bool()> condition, std::chrono::milliseconds limit);
  /// Any thread: have the condition checked again soon.
  void notify();

 private:
  struct State {
    std::function<bool()> condition;
    std::uint64_t round = 0;
    bool running = false;
  };
  void check(std::uint64_t round);

  framework::App app_;
  std::shared_ptr<State> state_ = std::make_shared<State>();  // main thread only
  std::mutex mutex_;
  std::uint64_t posted_round_ = 0;  // under mutex_
};

}  // namespace velmora::testing
