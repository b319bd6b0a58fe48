#include "base/clock.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "base/completion.hpp"

namespace velmora {
namespace {

using boost::system::error_code;

class SystemClock final : public Clock {
 public:
  [[nodiscard]] time_point now() const override { return std::chrono::steady_clock::now(); }
  [[nodiscard]] std::chrono::system_clock::time_point wall_now() const override {
    return std::chrono::system_clock::now();
  }
  Task<void> sleep(duration d) override {
    // The timer's wait honours the awaiting coroutine's cancellation slot by itself.
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(asio::use_awaitable);
  }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

struct ManualClock::Impl : std::enable_shared_from_this<ManualClock::Impl> {
  // Deadline first, then arrival, so equal deadlines wake in the order they slept.
  using Key = std::pair<time_point, std::uint64_t>;
  using Wake = std::move_only_function<void(error_code)>;

  mutable std::mutex mutex;
  time_point now;
  std::chrono::system_clock::time_point wall;
  std::uint64_t next_id = 0;
  std::map<Key, Wake> sleepers;
  bool closed = false;  // the clock is gone: no sleeper could ever be woken

  /// Takes the sleeper out if it is still waiting; the caller completes it outside the lock.
  Wake take(const Key& key) {
    std::lock_guard lock(mutex);
    auto it = sleepers.find(key);
    if (it == sleepers.end()) return {};
    Wake wake = std::move(it->second);
    sleepers.erase(it);
    return wake;
  }
};

ManualClock::ManualClock() : impl_(std::make_shared<Impl>()) {
  impl_->now = std::chrono::steady_clock::now();
  impl_->wall = std::chrono::system_clock::now();
}

ManualClock::~ManualClock() {
  // Sleepers of a clock that goes away would never wake: end their sleep as cancelled.
  std::map<Impl::Key, Impl::Wake> left;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->closed = true;
    left.swap(impl_->sleepers);
  }
  for (auto& [key, wake] : left) wake(asio::error::operation_aborted);
}

Clock::time_point ManualClock::now() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->now;
}

std::chrono::system_clock::time_point ManualClock::wall_now() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->wall;
}

std::size_t ManualClock::sleepers() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->sleepers.size();
}

Task<void> ManualClock::sleep(duration d) { return sleep_on(impl_, d); }

Task<void> ManualClock::sleep_on(std::shared_ptr<Impl> keep, duration d) {
  // A plain pointer in the capture: GCC 12 destroys temporaries of a co_await expression
  // twice, which would corrupt a captured shared_ptr. `keep` holds the clock's state.
  Impl* const raw = keep.get();
  co_await asio::async_initiate<const asio::use_awaitable_t<>, void(error_code)>(
      [raw, d](auto handler) {
        if (d <= duration::zero()) {
          detail::post_completion(std::move(handler), error_code{});
          return;
        }
        // The slot is connected before the sleeper can be woken, so a wake-up on another
        // thread never races with setting it.
        const auto impl = raw->shared_from_this();
        auto slot = asio::get_associated_cancellation_slot(handler);
        std::lock_guard lock(impl->mutex);
        if (impl->closed) {
          detail::post_completion(std::move(handler), asio::error::operation_aborted);
          return;
        }
        const Impl::Key key{impl->now + d, impl->next_id++};
        if (slot.is_connected()) {
          slot.assign([impl, key](asio::cancellation_type type) {
            if ((type & (asio::cancellation_type::terminal | asio::cancellation_type::partial |
                         asio::cancellation_type::total)) == asio::cancellation_type::none) {
              return;
            }
            if (auto wake = impl->take(key)) wake(asio::error::operation_aborted);
          });
        }
        impl->sleepers.emplace(key, [handler = std::move(handler)](error_code ec) mutable {
          detail::post_completion(std::move(handler), ec);
        });
      },
      asio::use_awaitable);
}

void ManualClock::advance(duration d) {
  std::vector<Impl::Wake> due;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->now += d;
    impl_->wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    auto end = impl_->sleepers.upper_bound({impl_->now, UINT64_MAX});
    for (auto it = impl_->sleepers.begin(); it != end; ++it) due.push_back(std::move(it->second));
    impl_->sleepers.erase(impl_->sleepers.begin(), end);
  }
  for (auto& wake : due) wake(error_code{});
}

}  // namespace velmora
