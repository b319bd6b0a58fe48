#pragma once
// Thread-safe handles of a window and its web view: a label plus a weak reference to the
// application. Every awaitable operation posts to the main thread, runs there, and resumes
// the caller on its own executor; nothing blocks and no lock is held meanwhile. A handle
// outliving its window (or the application) fails with "window_gone".
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/runtime.hpp"
#include "framework/src/core/cookie.hpp"

namespace velmora::framework {

struct AppShared;

inline constexpr std::string_view kWindowGone = "window_gone";

class WebViewRef {
 public:
  WebViewRef(std::string label, std::weak_ptr<AppShared> app);
  [[nodiscard]] const std::string& label() const noexcept { return label_; }

  // Any thread (awaited from a task).
  Task<Result<std::string>> url() const;
  Task<Result<void>> navigate(std::string url) const;
  /// Succeeds once the script was accepted by a live view; its result is not awaited.
  Task<Result<void>> eval(std::string script) const;
  /// Cookies that apply to `url`. Errors: "window_gone" or the store's text.
  Task<Result<std::vector<Cookie>>> cookies(std::string url) const;
  Task<Result<void>> set_cookie(Cookie cookie) const;
  Task<Result<void>> delete_cookie(Cookie cookie) const;

  /// Any thread, fire and forget: posts the script to the main thread. True when posted
  /// (the application still exists); scripts posted from one thread run in that order.
  bool post_eval(std::string script) const;
  /// Any thread, fire and forget.
  bool post_navigate(std::string url) const;

  // Main thread only (handlers that run there, such as page-load hooks): direct calls.
  Result<std::string> url_now() const;
  Result<void> navigate_now(std::string_view url) const;
  Result<void> eval_now(std::string_view script) const;

 private:
  std::string label_;
  std::weak_ptr<AppShared> app_;
};

class WindowRef {
 public:
  WindowRef(std::string label, std::weak_ptr<AppShared> app);
  [[nodiscard]] const std::string& label() const noexcept { return label_; }
  /// The window's one web view, which carries the same label.
  [[nodiscard]] WebViewRef webview() const { return WebViewRef(label_, app_); }

  // Any thread (awaited from a task).
  /// Raises and focuses the window, using the activation token of the latest hand-off of
  /// a second start, if any (taken once).
  Task<Result<void>> focus() const;
  Task<Result<void>> unminimize() const;
  Task<Result<void>> set_fullscreen(bool fullscreen) const;

  // Main thread only.
  Result<void> focus_now() const;
  Result<void> unminimize_now() const;

 private:
  std::string label_;
  std::weak_ptr<AppShared> app_;
};

}  // namespace velmora::framework
