/*
 * Keeps named listeners in one list behind a mutex and delivers each emitted payload to the
 * matching ones. `emit` copies the matches under the lock and calls them after releasing it, so a
 * listener may itself call `listen`, `unlisten` or `emit`. The two functions given to the
 * constructor decide whether delivery is immediate or posted.
 */
#include "framework/src/core/events.hpp"

#include <mutex>
#include <vector>

namespace velmora::framework {

struct EventBus::Impl {
  struct Entry {
    std::uint64_t id;
    std::string name;
    // Shared, so the copy `emit` takes keeps the callable alive if `unlisten` erases the entry
    // before delivery.
    std::shared_ptr<Listener> listener;
  };
  Poster post;
  std::function<bool()> on_main;
  std::mutex mutex;
  std::uint64_t next_id = 1;
  std::vector<Entry> entries;
};

EventBus::EventBus(Poster post, std::function<bool()> on_main) : impl_(std::make_shared<Impl>()) {
  impl_->post = std::move(post);
  impl_->on_main = std::move(on_main);
}

EventBus::~EventBus() = default;

std::uint64_t EventBus::listen(std::string name, Listener listener) {
  std::lock_guard lock(impl_->mutex);
  std::uint64_t id = impl_->next_id++;
  impl_->entries.push_back({id, std::move(name), std::make_shared<Listener>(std::move(listener))});
  return id;
}

void EventBus::unlisten(std::uint64_t id) {
  std::lock_guard lock(impl_->mutex);
  std::erase_if(impl_->entries, [id](const Impl::Entry& entry) { return entry.id == id; });
}

void EventBus::emit(std::string_view name, std::string payload) {
  std::vector<std::shared_ptr<Listener>> listeners;
  {
    std::lock_guard lock(impl_->mutex);
    for (const auto& entry : impl_->entries) {
      if (entry.name == name) listeners.push_back(entry.listener);
    }
  }
  if (listeners.empty()) return;
  auto deliver = [listeners = std::move(listeners), payload = std::move(payload)] {
    for (const auto& listener : listeners) {
      try {
        (*listener)(payload);
      } catch (...) {
        // One listener's failure does not keep the event from the others.
      }
    }
  };
  // The job owns its listeners and payload and does not refer to the bus.
  if (impl_->on_main()) {
    deliver();
  } else {
    impl_->post(std::move(deliver));
  }
}

}  // namespace velmora::framework
