#pragma once
// A one-permit asynchronous semaphore. `try_acquire` never waits (a page's request that finds
// the permit taken fails with "offline_busy"); `acquire` waits, and waiters are served in the
// order they arrived. Taken before any plain mutex; never held by a plain-lock section.
#include <memory>
#include <optional>

#include "base/runtime.hpp"

namespace velmora {

struct SemaphoreState;

class AsyncSemaphore {
 public:
  /// Holding a `Permit` holds the semaphore; destroying it (or `release`) hands the permit to
  /// the oldest waiter, if any.
  class Permit {
   public:
    Permit() = default;
    Permit(Permit&& other) noexcept;
    Permit& operator=(Permit&& other) noexcept;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit();
    void release();
    explicit operator bool() const noexcept { return owner_ != nullptr; }

   private:
    friend class AsyncSemaphore;
    friend struct SemaphoreState;
    explicit Permit(std::shared_ptr<struct SemaphoreState> owner) : owner_(std::move(owner)) {}
    std::shared_ptr<struct SemaphoreState> owner_;
  };

  AsyncSemaphore();
  ~AsyncSemaphore();
  AsyncSemaphore(const AsyncSemaphore&) = delete;
  AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

  /// The permit when it is free now, else none.
  std::optional<Permit> try_acquire();
  /// Waits for the permit (FIFO). Resumes on the caller's executor.
  Task<Permit> acquire();
  /// True while someone holds the permit.
  [[nodiscard]] bool is_held() const;

 private:
  std::shared_ptr<struct SemaphoreState> state_;
};

}  // namespace velmora
