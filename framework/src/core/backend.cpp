#include "framework/src/core/backend.hpp"

#include <mutex>

#include "framework/src/services/opener.hpp"

namespace velmora::framework {

// Outlives the backend in every responder that still holds it; `backend` is cleared, under
// the lock, before the backend's own members go.
struct Backend::Lifetime {
  std::mutex mutex;
  Backend* backend = nullptr;
};

Backend::Backend() : lifetime_(std::make_shared<Lifetime>()) { lifetime_->backend = this; }

Backend::~Backend() { retire(); }

void Backend::retire() noexcept {
  std::lock_guard lock(lifetime_->mutex);
  lifetime_->backend = nullptr;
}

std::shared_ptr<Opener> Backend::opener() { return make_system_opener(); }

Clock& Backend::clock() { return system_clock(); }

SchemeResponder main_thread_responder(Backend& backend, std::function<void(SchemeResponse)> sink) {
  return SchemeResponder([lifetime = backend.lifetime_, sink = std::move(sink)](SchemeResponse response) {
    // Held while posting, so the backend cannot retire half-way through the post.
    std::lock_guard lock(lifetime->mutex);
    if (lifetime->backend == nullptr) return;
    lifetime->backend->post_main([sink, response = std::move(response)]() mutable { sink(std::move(response)); });
  });
}

}  // namespace velmora::framework
