#pragma once
// A FIFO of jobs for the GLib main loop, fillable from any thread. Only the empty to
// non-empty change schedules an idle source, which drains the queue on the main thread, so a
// burst of posts costs one wake-up. Jobs posted while the queue drains run in the next
// round, after whatever the loop had pending, never re-entrantly inside a running job.
#include <functional>
#include <memory>

namespace velmora::framework::gtk {

class MainQueue {
 public:
  MainQueue();
  /// Jobs still queued are destroyed without running.
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  /// Any thread.
  void post(std::function<void()> job);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace velmora::framework::gtk
