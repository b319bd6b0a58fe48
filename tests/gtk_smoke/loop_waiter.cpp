#include "tests/gtk_smoke/loop_waiter.hpp"

#include <thread>

namespace velmora::testing {

LoopWaiter::LoopWaiter(framework::App app) : app_(std::move(app)) {}

void LoopWaiter::check(std::uint64_t round) {
  // A check or quit posted in an earlier round must not end this one.
  if (!state_->running || state_->round != round) return;
  if (state_->condition && state_->condition()) {
    state_->running = false;
    app_.quit(0);
  }
}

void LoopWaiter::notify() {
  std::uint64_t round;
  {
    std::lock_guard lock(mutex_);
    round = posted_round_;
  }
  app_.post_main([this, round] { check(round); });
}

bool LoopWaiter::run_until(std::function<bool()> condition, std::chrono::milliseconds limit) {
  if (condition()) return true;
  const std::uint64_t round = ++state_->round;
  state_->condition = std::move(condition);
  state_->running = true;
  {
    std::lock_guard lock(mutex_);
    posted_round_ = round;
  }

  std::mutex wait_mutex;
  std::condition_variable woken;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock lock(wait_mutex);
    if (woken.wait_for(lock, limit, [&] { return finished; })) return;
    app_.post_main([this, round] {
      if (!state_->running || state_->round != round) return;
      state_->running = false;
      app_.quit(124);
    });
  });
  app_.post_main([this, round] { check(round); });
  app_.run();
  {
    std::lock_guard lock(wait_mutex);
    finished = true;
  }
  woken.notify_one();
  watchdog.join();
  state_->running = false;
  return state_->condition();
}

}  // namespace velmora::testing
