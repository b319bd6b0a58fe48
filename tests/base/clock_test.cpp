#include "base/clock.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/timeout.hpp"
#include "tests/support/run_until.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::run_until;

Task<void> sleep_and_note(Clock& clock, Clock::duration d, std::vector<std::string>& log,
                          std::string name) {
  try {
    co_await clock.sleep(d);
    log.push_back(name);
  } catch (const boost::system::system_error& e) {
    log.push_back(name + (e.code() == asio::error::operation_aborted ? " aborted" : " failed"));
  }
}

TEST(ManualClock, SleepersWakeInDeadlineOrder) {
  asio::io_context io;
  ManualClock clock;
  const auto start = clock.now();
  std::vector<std::string> log;
  spawn_on(io.get_executor(), sleep_and_note(clock, 30ms, log, "30"));
  spawn_on(io.get_executor(), sleep_and_note(clock, 10ms, log, "10"));
  spawn_on(io.get_executor(), sleep_and_note(clock, 20ms, log, "20"));
  spawn_on(io.get_executor(), sleep_and_note(clock, 20ms, log, "20 later"));
  io.poll();
  EXPECT_EQ(clock.sleepers(), 4u);

  clock.advance(15ms);
  ASSERT_TRUE(run_until(io, [&] { return log.size() == 1; }));
  io.poll();
  EXPECT_EQ(log, std::vector<std::string>{"10"});
  EXPECT_EQ(clock.sleepers(), 3u);

  clock.advance(1h);
  ASSERT_TRUE(run_until(io, [&] { return log.size() == 4; }));
  EXPECT_EQ(log, (std::vector<std::string>{"10", "20", "20 later", "30"}));
  EXPECT_EQ(clock.now() - start, 15ms + 1h);
}

Task<void> note_thread(Clock& clock, std::thread::id& woke_on) {
  co_await clock.sleep(5ms);
  woke_on = std::this_thread::get_id();
}

TEST(ManualClock, SleeperWakesOnItsOwnExecutor) {
  asio::io_context io;
  ManualClock clock;
  std::thread::id woke_on;
  spawn_on(io.get_executor(), note_thread(clock, woke_on));
  io.poll();
  std::thread other([&] { clock.advance(5ms); });
  other.join();
  ASSERT_TRUE(run_until(io, [&] { return woke_on != std::thread::id{}; }));
  EXPECT_EQ(woke_on, std::this_thread::get_id());
}

TEST(ManualClock, DestroyedClockEndsItsSleepersAsCancelled) {
  asio::io_context io;
  std::vector<std::string> log;
  {
    ManualClock clock;
    spawn_on(io.get_executor(), sleep_and_note(clock, 1s, log, "sleeper"));
    io.poll();
  }
  ASSERT_TRUE(run_until(io, [&] { return log.size() == 1; }));
  EXPECT_EQ(log, std::vector<std::string>{"sleeper aborted"});
}

Task<int> value_after(Clock& clock, Clock::duration d, std::vector<std::string>& log) {
  try {
    co_await clock.sleep(d);
  } catch (const boost::system::system_error&) {
    log.push_back("operation cancelled");
    throw;
  }
  co_return 7;
}

Task<int> fails_at_once() {
  throw std::runtime_error("broken pipe");
  co_return 0;
}

TEST(WithTimeout, ValueOrNoneAndTheLoserIsCancelled) {
  struct Row {
    const char* label;
    Clock::duration work;
    std::optional<int> expected;
    std::vector<std::string> log;
  };
  const Row rows[] = {
      {"finishes in time", 50ms, 7, {}},
      {"runs out of time", 200ms, std::nullopt, {"operation cancelled"}},
  };
  for (const auto& row : rows) {
    asio::io_context io;
    ManualClock clock;
    std::vector<std::string> log;
    std::optional<std::optional<int>> outcome;
    spawn_on(io.get_executor(), [](Clock& clock, Clock::duration work, std::vector<std::string>& log,
                                   std::optional<std::optional<int>>& outcome) -> Task<void> {
      outcome = co_await with_timeout(value_after(clock, work, log), 100ms, clock);
    }(clock, row.work, log, outcome));
    ASSERT_TRUE(run_until(io, [&] { return clock.sleepers() == 2; })) << row.label;
    clock.advance(std::min(row.work, Clock::duration(100ms)));
    ASSERT_TRUE(run_until(io, [&] { return outcome.has_value(); })) << row.label;
    EXPECT_EQ(*outcome, row.expected) << row.label;
    EXPECT_EQ(log, row.log) << row.label;
    EXPECT_EQ(clock.sleepers(), 0u) << row.label << ": the losing sleep was cancelled";
  }
}

TEST(WithTimeout, FailureComesBackAtOnceNotAsATimeOut) {
  asio::io_context io;
  ManualClock clock;
  std::string caught;
  spawn_on(io.get_executor(), [](Clock& clock, std::string& caught) -> Task<void> {
    try {
      co_await with_timeout(fails_at_once(), 1h, clock);
      caught = "no exception";
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
  }(clock, caught));
  // No advance: the answer must not wait for the deadline.
  ASSERT_TRUE(run_until(io, [&] { return !caught.empty(); }));
  EXPECT_EQ(caught, "broken pipe");
}

Task<void> void_after(Clock& clock, Clock::duration d) { co_await clock.sleep(d); }

TEST(WithTimeout, VoidOperationReportsWhetherItFinished) {
  for (const bool in_time : {true, false}) {
    asio::io_context io;
    ManualClock clock;
    std::optional<bool> finished;
    spawn_on(io.get_executor(), [](Clock& clock, bool in_time, std::optional<bool>& finished) -> Task<void> {
      finished = co_await with_timeout(void_after(clock, in_time ? 10ms : 1h), 20ms, clock);
    }(clock, in_time, finished));
    ASSERT_TRUE(run_until(io, [&] { return clock.sleepers() == 2; }));
    clock.advance(20ms);
    ASSERT_TRUE(run_until(io, [&] { return finished.has_value(); }));
    EXPECT_EQ(*finished, in_time);
    EXPECT_EQ(clock.sleepers(), 0u);
  }
}

TEST(WithTimeout, SystemClockCancelsAnOperationThatNeverEnds) {
  asio::io_context io;
  std::optional<bool> finished;
  spawn_on(io.get_executor(), [](std::optional<bool>& finished) -> Task<void> {
    finished = co_await with_timeout(system_clock().sleep(24h), 1ms);
  }(finished));
  ASSERT_TRUE(run_until(io, [&] { return finished.has_value(); }));
  EXPECT_FALSE(*finished);
}

Task<int> real_work(Clock::duration d) {
  co_await system_clock().sleep(d);
  co_return 1;
}

Task<void> race_once(int round, std::atomic<int>& finished, std::atomic<int>& bad, std::promise<void>& all) {
  const auto outcome = co_await with_timeout(real_work(std::chrono::microseconds(round % 7 * 300)), 1ms);
  if (outcome && *outcome != 1) ++bad;
  if (++finished == 200) all.set_value();
}

TEST(WithTimeout, RacesOnTheRuntimeThreadsSettleEveryTime) {
  std::atomic<int> finished = 0;
  std::atomic<int> bad = 0;
  std::promise<void> all;
  for (int round = 0; round < 200; ++round) spawn(race_once(round, finished, bad, all));
  auto future = all.get_future();
  ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace velmora
