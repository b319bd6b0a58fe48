#include "framework/src/core/backend.hpp"

#include "framework/src/services/opener.hpp"

namespace velmora::framework {

std::shared_ptr<Opener> Backend::opener() { return make_system_opener(); }

Clock& Backend::clock() { return system_clock(); }

SchemeResponder main_thread_responder(Backend& backend, std::function<void(SchemeResponse)> sink) {
  return SchemeResponder([&backend, sink = std::move(sink)](SchemeResponse response) {
    backend.post_main([sink, response = std::move(response)]() mutable { sink(std::move(response)); });
  });
}

}  // namespace velmora::framework
