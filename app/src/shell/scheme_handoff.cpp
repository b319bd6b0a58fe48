#include "app/src/shell/scheme_handoff.hpp"

#include "app/src/offline/cover_scheme.hpp"
#include "app/src/offline/story_scheme.hpp"
#include "app/src/shell/app_state.hpp"

namespace velmora::shell {
namespace {

using Serve = framework::SchemeResponse (*)(offline::OfflineState&, const framework::SchemeRequest&);

framework::SchemeHandler offline_handler(std::shared_ptr<const AppSlot> slot, Serve serve) {
  return [slot = std::move(slot), serve](framework::SchemeRequest request, framework::SchemeResponder responder) {
    auto app = slot->get();
    if (!app) return;  // the dropped responder answers 404
    // Aborts with the framework's not-managed message when the state is missing.
    AppState& state = app_state(*app);
    responder.respond(serve(*state.offline, request));
  };
}

}  // namespace

void AppSlot::set(const framework::App& app) {
  std::lock_guard lock(mutex_);
  app_ = app.weak();
}

std::optional<framework::App> AppSlot::get() const {
  std::shared_ptr<framework::AppShared> shared;
  {
    std::lock_guard lock(mutex_);
    shared = app_.lock();
  }
  if (!shared) return std::nullopt;
  return framework::App(std::move(shared));
}

framework::SchemeHandler story_scheme_handler(std::shared_ptr<const AppSlot> slot) {
  return offline_handler(std::move(slot), &offline::serve_story_request);
}

framework::SchemeHandler cover_scheme_handler(std::shared_ptr<const AppSlot> slot) {
  return offline_handler(std::move(slot), &offline::serve_cover_request);
}

}  // namespace velmora::shell
