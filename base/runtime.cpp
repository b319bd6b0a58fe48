#include "base/runtime.hpp"

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <thread>

namespace velmora {
namespace {

unsigned worker_count() { return std::max(2u, std::thread::hardware_concurrency()); }

struct Runtime {
  asio::io_context context;
  asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};

  Runtime() {
    const unsigned count = worker_count();
    for (unsigned i = 0; i < count; ++i) {
      std::thread([this] {
        // A handler that throws outside any task boundary must not take the worker with it:
        // run() returns with the exception and the worker goes straight back to running.
        for (;;) {
          try {
            context.run();
            return;
          } catch (...) {
          }
        }
      }).detach();
    }
  }
};

}  // namespace

asio::io_context& runtime() {
  // Leaked on purpose: the workers keep running while static objects are destroyed at exit,
  // so the context must never be destroyed under them.
  static Runtime* const instance = new Runtime();
  return instance->context;
}

asio::thread_pool& blocking_pool() {
  // Leaked for the same reason as the runtime: joining the pool at exit could wait on a child
  // process or a large copy.
  static asio::thread_pool* const pool = new asio::thread_pool(std::max(16u, worker_count()));
  return *pool;
}

void spawn(Task<void> task, std::function<void(std::exception_ptr)> on_error) {
  asio::co_spawn(runtime(), std::move(task), [on_error = std::move(on_error)](std::exception_ptr error) {
    if (!error || !on_error) return;
    try {
      on_error(error);
    } catch (...) {
    }
  });
}

void post_blocking(std::function<void()> job) {
  asio::post(blocking_pool(), [job = std::move(job)] {
    try {
      job();
    } catch (...) {
    }
  });
}

}  // namespace velmora
