#include "base/semaphore.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>

#include "base/completion.hpp"

namespace velmora {

using boost::system::error_code;

struct SemaphoreState : std::enable_shared_from_this<SemaphoreState> {
  // A waiter is completed with the permit itself, so a permit handed to a coroutine that is
  // destroyed before it resumes is released by the destroyed handler, never lost.
  using Wake = std::move_only_function<void(error_code, AsyncSemaphore::Permit)>;
  struct Waiter {
    std::uint64_t id;
    Wake wake;
  };

  std::mutex mutex;
  bool held = false;
  std::uint64_t next_id = 0;
  std::list<Waiter> waiters;

  AsyncSemaphore::Permit make_permit() { return AsyncSemaphore::Permit(shared_from_this()); }

  void release() {
    Wake next;
    {
      std::lock_guard lock(mutex);
      if (waiters.empty()) {
        held = false;
        return;
      }
      // The permit passes straight to the oldest waiter; it is never free in between, so a
      // `try_acquire` cannot overtake the queue.
      next = std::move(waiters.front().wake);
      waiters.pop_front();
    }
    next(error_code{}, make_permit());
  }

  /// Removes a waiter that is still queued; the caller completes it outside the lock.
  Wake take(std::uint64_t id) {
    std::lock_guard lock(mutex);
    for (auto it = waiters.begin(); it != waiters.end(); ++it) {
      if (it->id == id) {
        Wake wake = std::move(it->wake);
        waiters.erase(it);
        return wake;
      }
    }
    return {};
  }
};

AsyncSemaphore::Permit::Permit(Permit&& other) noexcept : owner_(std::move(other.owner_)) {}

AsyncSemaphore::Permit& AsyncSemaphore::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::move(other.owner_);
  }
  return *this;
}

AsyncSemaphore::Permit::~Permit() { release(); }

void AsyncSemaphore::Permit::release() {
  if (auto owner = std::move(owner_)) owner->release();
}

AsyncSemaphore::AsyncSemaphore() : state_(std::make_shared<SemaphoreState>()) {}
AsyncSemaphore::~AsyncSemaphore() = default;

std::optional<AsyncSemaphore::Permit> AsyncSemaphore::try_acquire() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->held) return std::nullopt;
    state_->held = true;
  }
  return state_->make_permit();
}

bool AsyncSemaphore::is_held() const {
  std::lock_guard lock(state_->mutex);
  return state_->held;
}

Task<AsyncSemaphore::Permit> AsyncSemaphore::acquire() {
  // The initiation captures a plain pointer: GCC 12 destroys temporaries of a co_await
  // expression twice, which would drop a captured shared_ptr's count below zero. The frame's
  // `keep` holds the state alive for the call.
  const std::shared_ptr<SemaphoreState> keep = state_;
  SemaphoreState* const raw = keep.get();
  Permit permit = co_await asio::async_initiate<const asio::use_awaitable_t<>, void(error_code, Permit)>(
      [raw](auto handler) {
        const auto state = raw->shared_from_this();
        auto slot = asio::get_associated_cancellation_slot(handler);
        std::unique_lock lock(state->mutex);
        if (!state->held) {
          state->held = true;
          lock.unlock();
          detail::post_completion(std::move(handler), error_code{}, state->make_permit());
          return;
        }
        const std::uint64_t id = state->next_id++;
        // Connected before the waiter is queued, so a release on another thread never races
        // with setting the slot.
        if (slot.is_connected()) {
          slot.assign([state, id](asio::cancellation_type type) {
            if ((type & (asio::cancellation_type::terminal | asio::cancellation_type::partial |
                         asio::cancellation_type::total)) == asio::cancellation_type::none) {
              return;
            }
            if (auto wake = state->take(id)) wake(asio::error::operation_aborted, Permit());
          });
        }
        state->waiters.push_back({id, [handler = std::move(handler)](error_code ec, Permit permit) mutable {
                                    detail::post_completion(std::move(handler), ec, std::move(permit));
                                  }});
      },
      asio::use_awaitable);
  co_return permit;
}

}  // namespace velmora
