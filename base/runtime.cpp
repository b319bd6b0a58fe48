#include "base/runtime.hpp"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <memory>
#include <thread>

namespace velmora {
namespace {

unsigned worker_count() { return std::max(2u, std::thread::hardware_concurrency()); }

// A handler that throws outside any task boundary must not take the worker with it: run()
// returns with the exception and the worker goes straight back to running.
void run_forever(asio::io_context& context) {
  for (;;) {
    try {
      context.run();
      return;
    } catch (...) {
    }
  }
}

struct Runtime {
  asio::io_context context;
  asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};

  Runtime() {
    const unsigned count = worker_count();
    for (unsigned i = 0; i < count; ++i) std::thread([this] { run_forever(context); }).detach();
  }
};

// The threading model (why tunnels are pinned to network loops) is written in runtime.hpp.
//
// One network loop. The concurrency hint of 1 tells Asio that one thread runs the context,
// so completions stay in that thread's private queue instead of the shared one.
struct NetworkLoop {
  asio::io_context context{1};
  asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};

  NetworkLoop() {
    std::thread([this] {
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      run_forever(context);
    }).detach();
  }
};

struct NetworkLoops {
  std::array<std::unique_ptr<NetworkLoop>, kNetworkLoops> loops;
  std::atomic<unsigned> next{0};

  NetworkLoops() {
    for (auto& loop : loops) loop = std::make_unique<NetworkLoop>();
  }
};

}  // namespace

asio::io_context& runtime() {
  // Leaked on purpose: the workers keep running while static objects are destroyed at exit,
  // so the context must never be destroyed under them.
  static Runtime* const instance = new Runtime();
  return instance->context;
}

asio::io_context& network_loop() {
  // Leaked for the same reason as the runtime.
  static NetworkLoops* const instance = new NetworkLoops();
  const unsigned turn = instance->next.fetch_add(1, std::memory_order_relaxed);
  return instance->loops[turn % kNetworkLoops]->context;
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
