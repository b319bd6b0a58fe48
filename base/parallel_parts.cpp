/*
 * Threads draw part indices from one shared atomic counter, so whichever is free takes the next.
 * run_in_parts keeps that counter and the failure state on its own stack and lends its loop to
 * process-wide helpers through a queue of job pointers. Helpers::run must therefore not return
 * while a helper can still reach the job.
 */
#include "base/parallel_parts.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace velmora {

namespace {

class Helpers {
 public:
  static Helpers& shared() {
    static Helpers* const helpers = new Helpers;  // never destroyed: its threads never end
    return *helpers;
  }

  // Offers `drain` to up to `count` helpers while the caller runs it too; returns once every
  // helper that took it has come back from it. Offers nobody took are withdrawn.
  void run(unsigned count, const std::function<void()>& drain) {
    Job job{&drain};
    {
      std::lock_guard hold(lock_);
      while (threads_.size() < count) {
        try {
          threads_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
          break;
        }
      }
      for (unsigned i = 0; i < count; ++i) offered_.push_back(&job);
    }
    wake_.notify_all();
    drain();
    std::unique_lock hold(lock_);
    // Withdrawn under the same lock as the wait, since an entry left queued would point into a
    // finished stack frame.
    std::erase(offered_, &job);
    done_.wait(hold, [&] { return job.taken == 0; });
  }

 private:
  struct Job {
    const std::function<void()>* drain;
    unsigned taken = 0;  // helpers inside `drain` now
  };

  [[noreturn]] void serve() {
    std::unique_lock hold(lock_);
    for (;;) {
      wake_.wait(hold, [this] { return !offered_.empty(); });
      Job* job = offered_.front();
      offered_.pop_front();
      ++job->taken;
      hold.unlock();
      (*job->drain)();
      hold.lock();
      // Counted down with the lock held; once it is released the caller may return and `job`
      // dangle.
      if (--job->taken == 0) done_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Job*> offered_;
  std::vector<std::thread> threads_;
};

}  // namespace

void run_in_parts(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex failure_lock;
  std::exception_ptr failure;
  const std::function<void()> drain = [&] {
    // The counter overshoots: with count 3 and two threads, indices 3 and 4 only end the loops.
    for (std::size_t i; !failed.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < count;) {
      try {
        work(i);
      } catch (...) {
        std::lock_guard hold(failure_lock);
        if (!failure) failure = std::current_exception();
        failed = true;
      }
    }
  };
  // Includes the caller: threads 8 and count 3 give 3, so two helpers are offered the work.
  const std::size_t helpers = std::min<std::size_t>(std::max(threads, 1u), count);
  if (helpers <= 1) {
    drain();
  } else {
    Helpers::shared().run(static_cast<unsigned>(helpers - 1), drain);
  }
  if (failure) std::rethrow_exception(failure);
}

// hardware_concurrency may return 0 when unknown, which becomes 1.
unsigned parts_threads() noexcept { return std::clamp(std::thread::hardware_concurrency(), 1u, 16u); }

}  // namespace velmora
