#include "base/runtime.hpp"

#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;

template <class T>
bool ready(std::future<T>& future) {
  return future.wait_for(10s) == std::future_status::ready;
}

Task<void> throws_now() {
  throw std::runtime_error("task failed");
  co_return;
}

Task<void> keep_going(std::promise<void>& reached) {
  reached.set_value();
  co_return;
}

TEST(Runtime, ATaskThatThrowsEndsAlone) {
  std::promise<std::string> heard;
  spawn(throws_now(), [&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      heard.set_value(e.what());
    }
  });
  auto heard_future = heard.get_future();
  ASSERT_TRUE(ready(heard_future));
  EXPECT_EQ(heard_future.get(), "task failed");

  // Without a listener the failure is swallowed, and the runtime keeps serving tasks.
  spawn(throws_now());
  std::promise<void> reached;
  spawn(keep_going(reached));
  auto reached_future = reached.get_future();
  EXPECT_TRUE(ready(reached_future));
}

Task<void> blocking_round_trip(std::promise<std::string>& outcome) {
  const auto caller = std::this_thread::get_id();
  const auto worker = co_await run_blocking([] { return std::this_thread::get_id(); });
  std::string text = worker != caller ? "pool;" : "same thread;";
  text += runtime().get_executor().running_in_this_thread() ? "resumed on runtime;" : "resumed elsewhere;";
  try {
    co_await run_blocking([]() -> int { throw std::invalid_argument("bad input"); });
  } catch (const std::invalid_argument& e) {
    text += e.what();
  }
  co_await run_blocking([&text] { text += ";void ran"; });
  outcome.set_value(text);
}

TEST(Runtime, RunBlockingReturnsTheValueAndRethrows) {
  std::promise<std::string> outcome;
  spawn(blocking_round_trip(outcome));
  auto future = outcome.get_future();
  ASSERT_TRUE(ready(future));
  EXPECT_EQ(future.get(), "pool;resumed on runtime;bad input;void ran");
}

Task<void> owning_job(std::shared_ptr<std::string> text, std::promise<long>& uses) {
  // Named, not written inside the co_await: see run_blocking's contract.
  auto job = [text] { return *text + " done"; };
  const std::string result = co_await run_blocking(std::move(job));
  uses.set_value(result == "copy done" ? text.use_count() : -1);
}

TEST(Runtime, RunBlockingReleasesOwningCapturesExactlyOnce) {
  auto text = std::make_shared<std::string>("copy");
  std::promise<long> uses;
  spawn(owning_job(text, uses));
  auto future = uses.get_future();
  ASSERT_TRUE(ready(future));
  EXPECT_EQ(future.get(), 2) << "the test's and the task's own references remain";
}

Task<void> hand_back(int& value) { value = co_await run_blocking([] { return 7; }); }

// A context of a caller's own may be destroyed as soon as `run` returned for want of work:
// the pool thread that handed the result back has left it by then. (It still woke the
// context after queueing the result, which ThreadSanitizer reported as a race with the
// destruction.)
TEST(Runtime, AContextThatRanOutOfWorkAfterAHandBackMayGoAtOnce) {
  for (int round = 0; round < 20; ++round) {
    auto io = std::make_unique<asio::io_context>();
    int value = 0;
    asio::co_spawn(*io, hand_back(value), asio::detached);
    io->run();
    io.reset();
    ASSERT_EQ(value, 7) << "round " << round;
  }
}

TEST(Runtime, ThrowingBlockingJobsDoNotStopThePool) {
  for (int i = 0; i < 64; ++i) post_blocking([] { throw std::runtime_error("job failed"); });
  std::promise<void> done;
  post_blocking([&] { done.set_value(); });
  auto future = done.get_future();
  EXPECT_TRUE(ready(future));
}

}  // namespace
}  // namespace velmora
