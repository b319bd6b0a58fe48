#pragma once
// The asynchronous runtime, made in runtime.cpp. Its threading model:
//   - the shared runtime: one `asio::io_context` run by a few worker threads (created on
//     first use); bridge calls, scheme requests, downloads and watchdogs are tasks on it, and
//     a task's handlers may run on any of its threads;
//   - the network loops: a few `asio::io_context`s, each run by one thread of its own. The
//     local proxy's tunnels are pinned to one loop for their whole life, the listener handing
//     each accepted connection to the next loop in turn. A tunnel's reads, writes and wake-ups
//     then never cross threads nor take the shared scheduler's lock. The proxy bench
//     (bench/proxy) chose this: with 1,000 other tunnels open, a pinned tunnel adds 30-35 us
//     to a round trip at the median and 30-50 us at the 99th percentile, one on the shared
//     runtime 70-75 us and milliseconds; a splicing tunnel moves 0.95-0.99 of a C relay's
//     throughput pinned and 0.93 on the shared runtime (copying: 0.81 and 0.61);
//   - the blocking pool: a separate, larger pool for file work, child processes and archive
//     extraction, so a 30-second child process never starves other work.
//
// A task that throws ends alone: `spawn` and `spawn_on` catch at the task boundary.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/completion.hpp"

namespace velmora {

namespace asio = boost::asio;

template <class T = void>
using Task = asio::awaitable<T>;

/// The runtime's executor context. Started on first use with max(2, cores) workers; lives
/// until the process exits.
asio::io_context& runtime();
inline asio::io_context::executor_type runtime_executor() { return runtime().get_executor(); }

/// The next network loop, in turn: an io_context run by exactly one thread, so work started
/// on it never needs a strand. Started on first use (`kNetworkLoops` of them); live until
/// the process exits. The loops' threads block SIGPIPE: the relay splices into sockets, and
/// the kernel raises SIGPIPE for a splice into a connection whose peer has gone (Asio's own
/// writes ask the kernel not to). Nothing blocking runs on them, no child process is started
/// from them.
asio::io_context& network_loop();

/// How many network loops there are: a few threads move the tunnels of one web view at full
/// speed, and idle tunnels cost no thread time.
inline constexpr unsigned kNetworkLoops = 4;

/// The blocking pool (at least 16 threads). Hand it work through `post_blocking` or
/// `run_blocking`, which catch what a job throws: a handler posted to the pool directly that
/// throws ends the process (Asio's pool threads terminate on an escaping exception).
asio::thread_pool& blocking_pool();

/// Starts `task` detached on the runtime. An exception escaping it is swallowed (the task
/// alone fails); `on_error`, when given, hears of it first.
void spawn(Task<void> task, std::function<void(std::exception_ptr)> on_error = {});

/// Starts `task` detached on `executor` (a network loop's; tests use their own io_context).
/// An exception escaping it is swallowed.
template <class Executor>
void spawn_on(Executor executor, Task<void> task) {
  asio::co_spawn(std::move(executor), std::move(task), [](std::exception_ptr) {});
}

/// Runs `task` on a strand of its own over the awaiting coroutine's executor and returns its
/// result (or rethrows). Asio's parallel groups (`make_parallel_group`, the awaitable `&&`
/// and `||`) start there when their operations may end on another thread: Boost 1.81
/// registers a group with its caller's cancellation slot only after starting the group's
/// operations, so on the runtime's several threads the group could end, and its caller go
/// on, while that registration was still being made (ThreadSanitizer:
/// `cancellation_slot::clear` against it). On the strand a group's start, its operations'
/// steps and its end come one after the other, and the group's cancellation of one
/// operation never races with that operation's own progress.
template <class T>
Task<T> on_strand(Task<T> task) {
  const auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_return co_await asio::co_spawn(strand, std::move(task), asio::use_awaitable);
}

/// Posts `job` to the blocking pool; an exception in it is swallowed.
void post_blocking(std::function<void()> job);

/// Runs `fn` on the blocking pool and resumes the awaiting coroutine on its own executor
/// with the result. An exception from `fn` is rethrown in the awaiting coroutine.
///
/// GCC 12 destroys a lambda-expression written inside a `co_await` expression twice when the
/// awaited operation suspends, so captures that own something (a string, a shared_ptr) are
/// freed twice. Name the callable first:
///   auto job = [path, bytes] { return write_file_atomic(path, bytes); };
///   auto written = co_await run_blocking(std::move(job));
/// Captures by reference or of plain values are unaffected. The same holds for any lambda
/// written inside a `co_await` (co_spawn with use_awaitable, async_initiate).
template <class F>
auto run_blocking(F fn) -> Task<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<R>) {
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr)>(
        [&fn](auto handler) {
          asio::post(blocking_pool(), [fn = std::move(fn), handler = std::move(handler)]() mutable {
            std::exception_ptr error;
            {
              // The job and its captures are gone before the caller resumes.
              auto job = std::move(fn);
              try {
                job();
              } catch (...) {
                error = std::current_exception();
              }
            }
            detail::post_completion(std::move(handler), error);
          });
        },
        asio::use_awaitable);
  } else {
    auto result = co_await asio::async_initiate<const asio::use_awaitable_t<>,
                                                void(std::exception_ptr, std::optional<R>)>(
        [&fn](auto handler) {
          asio::post(blocking_pool(), [fn = std::move(fn), handler = std::move(handler)]() mutable {
            std::exception_ptr error;
            std::optional<R> value;
            {
              auto job = std::move(fn);
              try {
                value.emplace(job());
              } catch (...) {
                error = std::current_exception();
              }
            }
            detail::post_completion(std::move(handler), error, std::move(value));
          });
        },
        asio::use_awaitable);
    co_return std::move(*result);
  }
}

}  // namespace velmora
