#pragma once
// The thin layer between the framework and the offline library's two scheme handlers: the
// story player and its data ("velmora-story") and the cover pictures ("velmora-cover").
// The schemes are registered before the application exists, so the handlers reach it
// through a slot that setup fills first thing.
#include <memory>
#include <mutex>
#include <optional>

#include "framework/src/core/app.hpp"
#include "framework/src/core/scheme.hpp"

namespace velmora::shell {

/// A weak reference to the application, set once by setup; any thread.
class AppSlot {
 public:
  void set(const framework::App& app);
  /// The application while it exists and after `set`; none otherwise.
  [[nodiscard]] std::optional<framework::App> get() const;

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<framework::AppShared> app_;
};

/// The framework runs each request on the blocking pool (one job per request, so many
/// requests of one page load proceed in parallel); the handler answers there from the
/// application state's offline part. With the application gone the request is answered
/// with the empty 404; a request before the state is registered cannot occur (the only web
/// view is made after it) and aborts.
framework::SchemeHandler story_scheme_handler(std::shared_ptr<const AppSlot> slot);
framework::SchemeHandler cover_scheme_handler(std::shared_ptr<const AppSlot> slot);

}  // namespace velmora::shell
