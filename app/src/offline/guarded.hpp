#pragma once
// A value that is only reached under its own plain mutex. The lock is short: copy or change
// the value and let it go; never hold it across a suspension point.
#include <mutex>
#include <utility>

namespace velmora::offline {

template <class T>
class Guarded {
 public:
  class Lock {
   public:
    T& operator*() const noexcept { return *value_; }
    T* operator->() const noexcept { return value_; }

   private:
    friend class Guarded;
    Lock(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  [[nodiscard]] Lock lock() { return Lock(mutex_, value_); }
  /// A copy of the value, taken under the lock.
  [[nodiscard]] T get() {
    std::lock_guard guard(mutex_);
    return value_;
  }
  /// Replaces the value under the lock; the old one is destroyed after the lock is released.
  void set(T value) {
    {
      std::lock_guard guard(mutex_);
      std::swap(value_, value);
    }
  }

 private:
  std::mutex mutex_;
  T value_{};
};

}  // namespace velmora::offline
