#pragma once
// One bridge call as the methods see it: the application, what the bridge reaches of the
// application state, the calling window and web view, who the caller is, the method name and
// the page's "args" value unchanged.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/runtime.hpp"
#include "framework/src/core/app.hpp"
#include "framework/src/core/window.hpp"

namespace velmora::bridge {

struct BridgeEnv;

/// Who made the call, as the caller check found it.
enum class CallerKind { site, local };

struct BridgeCall {
  framework::App app;
  std::shared_ptr<BridgeEnv> env;
  /// The calling window and its web view (only window "main" may call the bridge).
  framework::WindowRef window;
  framework::WebViewRef webview;
  /// The caller's URL as the framework read it; trust its origin, not its path.
  std::string caller_url;
  CallerKind caller = CallerKind::local;
  /// The `SITE_ORIGINS` entry of a site caller; none for a local page.
  std::optional<std::string> site_origin;
  std::string method;
  Json args;
};

/// A method's work: the reply value, or the error text the page's promise rejects with.
/// Runs on a runtime worker thread, as its own task.
using BridgeMethod = std::function<Task<Result<Json>>(const BridgeCall&)>;

/// The text "unsupported: <method>" of a method the bridge does not carry out.
inline std::string unsupported_method(std::string_view method) {
  return "unsupported: " + std::string(method);
}

}  // namespace velmora::bridge
