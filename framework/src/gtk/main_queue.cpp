#include "framework/src/gtk/main_queue.hpp"

#include <glib.h>

#include <deque>
#include <mutex>
#include <utility>

#include "framework/src/gtk/loop_handoff.hpp"

namespace velmora::framework::gtk {

struct MainQueue::State {
  std::mutex mutex;
  std::deque<std::function<void()>> jobs;
  bool scheduled = false;
  bool closed = false;
};

namespace {

gboolean drain(gpointer data) {
  acquire_from_loop(data);
  auto& state = *static_cast<std::shared_ptr<MainQueue::State>*>(data);
  std::deque<std::function<void()>> jobs;
  {
    std::lock_guard lock(state->mutex);
    jobs.swap(state->jobs);
    state->scheduled = false;
    if (state->closed) return G_SOURCE_REMOVE;
  }
  for (auto& job : jobs) {
    // A job of a backend that is being destroyed may close the queue; the rest are dropped.
    {
      std::lock_guard lock(state->mutex);
      if (state->closed) break;
    }
    if (job) job();
  }
  return G_SOURCE_REMOVE;
}

void release(gpointer data) {
  // Whichever thread removes the source (the main loop after `drain`, or a context torn
  // down) frees what the poster made.
  acquire_from_loop(data);
  delete static_cast<std::shared_ptr<MainQueue::State>*>(data);
}

}  // namespace

MainQueue::MainQueue() : state_(std::make_shared<State>()) {}

MainQueue::~MainQueue() {
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
  dropped.swap(state_->jobs);
}

void MainQueue::post(std::function<void()> job) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return;
    state_->jobs.push_back(std::move(job));
    if (state_->scheduled) return;
    state_->scheduled = true;
  }
  // The idle source keeps the state alive, so a late wake-up after the backend is gone
  // finds a closed, empty queue instead of freed memory.
  auto* held = new std::shared_ptr<State>(state_);
  release_to_loop(held);
  g_idle_add_full(G_PRIORITY_DEFAULT, drain, held, release);
}

}  // namespace velmora::framework::gtk
