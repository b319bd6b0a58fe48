/*
 * Checks who holds the semaphore's single permit as it is taken, moved, queued for, cancelled and
 * dropped. Waiters are coroutines on an io_context that the test drives by hand on its own thread,
 * so each step happens at a known point. The usual order is to hold the permit, poll until the
 * waiters are queued, and then release or cancel.
 */
#include "base/semaphore.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <vector>
#include "tests/support/run_until.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::run_until;

// The permit is a named local so that it is held while the id is noted and given back when the
// coroutine ends, which lets the next waiter run.
Task<void> take_and_note(AsyncSemaphore& semaphore, std::vector<int>& order, int id) {
  auto permit = co_await semaphore.acquire();
  order.push_back(id);
}

TEST(AsyncSemaphore, TryAcquireFailsWhileHeld) {
  AsyncSemaphore semaphore;
  auto permit = semaphore.try_acquire();
  ASSERT_TRUE(permit);
  EXPECT_TRUE(semaphore.is_held());
  EXPECT_FALSE(semaphore.try_acquire());

  AsyncSemaphore::Permit moved = std::move(*permit);
  // Tests the permit inside the optional, not the optional itself, which still has a value after
  // the move.
  EXPECT_FALSE(*permit);
  EXPECT_FALSE(semaphore.try_acquire()) << "moving a permit keeps the semaphore held";
  moved.release();
  EXPECT_FALSE(semaphore.is_held());
  EXPECT_TRUE(semaphore.try_acquire());
}

TEST(AsyncSemaphore, WaitersAreServedInArrivalOrder) {
  asio::io_context io;
  AsyncSemaphore semaphore;
  auto held = semaphore.try_acquire();
  std::vector<int> order;
  for (int id = 1; id <= 4; ++id) spawn_on(io.get_executor(), take_and_note(semaphore, order, id));
  // Runs all four coroutines up to their acquire without blocking, which queues them in id order.
  io.poll();
  EXPECT_TRUE(order.empty());

  held->release();
  // The permit goes straight to the first waiter: nobody can slip in ahead of the queue.
  EXPECT_FALSE(semaphore.try_acquire());
  ASSERT_TRUE(run_until(io, [&] { return order.size() == 4; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_FALSE(semaphore.is_held());
}

TEST(AsyncSemaphore, CancelledWaiterLeavesTheQueueWithoutThePermit) {
  asio::io_context io;
  AsyncSemaphore semaphore;
  auto held = semaphore.try_acquire();
  std::vector<int> order;
  asio::cancellation_signal cancel;
  std::string cancelled_with;
  asio::co_spawn(io, take_and_note(semaphore, order, 1),
                 asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr error) {
                   try {
                     // A normal end passes a null pointer, so cancelled_with stays empty and the
                     // wait below is not satisfied.
                     if (error) std::rethrow_exception(error);
                   } catch (const boost::system::system_error& e) {
                     cancelled_with = e.code() == asio::error::operation_aborted ? "aborted" : "other";
                   }
                 }));
  spawn_on(io.get_executor(), take_and_note(semaphore, order, 2));
  // Both waiters must be suspended in the queue, 1 ahead of 2, before the signal is sent.
  io.poll();

  cancel.emit(asio::cancellation_type::terminal);
  ASSERT_TRUE(run_until(io, [&] { return !cancelled_with.empty(); }));
  EXPECT_EQ(cancelled_with, "aborted");

  held->release();
  ASSERT_TRUE(run_until(io, [&] { return order.size() == 1; }));
  EXPECT_EQ(order, std::vector<int>{2});
  EXPECT_FALSE(semaphore.is_held());
}

TEST(AsyncSemaphore, PermitHandedToAWaiterThatNeverResumesIsReleased) {
  AsyncSemaphore semaphore;
  auto held = semaphore.try_acquire();
  std::vector<int> order;
  {
    // Held by pointer in an inner scope so that the context goes before the semaphore does.
    auto io = std::make_unique<asio::io_context>();
    spawn_on(io->get_executor(), take_and_note(semaphore, order, 1));
    io->poll();
    held->release();  // hands the permit to the waiter, whose context is then destroyed
    EXPECT_TRUE(semaphore.is_held());
  }
  EXPECT_TRUE(order.empty());
  // Destroying the context destroyed the suspended coroutine, and the permit already assigned to
  // it went back.
  EXPECT_FALSE(semaphore.is_held());
  EXPECT_TRUE(semaphore.try_acquire());
}

}  // namespace
}  // namespace velmora
