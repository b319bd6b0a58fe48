#pragma once
// The seam between the framework and a web-view engine. Two implementations: `gtk`
// (WebKitGTK 4.1, GTK 3) and `headless` (in memory, driven by tests). Nothing outside a
// backend touches the engine.
//
// Threads. The backend owns the main thread: `start`, `run`, every window and web-view
// member and every `BackendHost` callback happen there. `post_main` and `on_main_thread`
// are the only members callable from any thread. The framework posts window work from
// other threads through `post_main`; nothing on the main thread ever waits for a task.
//
// The contract in prose, for implementers, is in framework/README.md.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "framework/src/core/cookie.hpp"
#include "framework/src/core/navigation.hpp"
#include "framework/src/core/page_load.hpp"
#include "framework/src/core/scheme.hpp"
#include "framework/src/core/window_spec.hpp"

namespace velmora::framework {

class Dialogs;
class Opener;

/// Name of the page-world global that the backend's IPC script defines:
/// `window.__VELMORA_IPC__.invoke(command, payload)` returns a Promise that resolves with the
/// reply value or rejects with the bare error text (a string, not an Error).
inline constexpr std::string_view kIpcGlobal = "__VELMORA_IPC__";

/// One IPC message as it arrives from a page.
struct IpcMessage {
  std::string window_label;
  std::string webview_label;
  /// The sending document's URL, read in the backend's isolated script world (never the web
  /// view's current URL, which turns provisional as soon as a load starts).
  std::string caller_url;
  /// The JSON text the page-side wrapper sent: {"cmd": text, "payload": any, "key": text}.
  std::string body;
};

/// Carries the reply envelope (`reply_envelope`, invoke.hpp) back to the page. The framework
/// calls it exactly once, on the main thread.
using IpcReply = std::function<void(std::string envelope)>;

/// What the framework offers the backend. Every member is called on the main thread and
/// returns without blocking.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  /// A request of a registered custom scheme (or the app scheme), already copied off the
  /// engine (method, URI, headers, whole body). The framework runs the handler on the
  /// blocking pool. `responder` must be safe to answer from any thread: build it with
  /// `main_thread_responder`.
  virtual void on_scheme_request(std::string_view scheme, SchemeRequest request, SchemeResponder responder) = 0;
  /// An invocation from a page. Answered later through `reply`, on the main thread.
  virtual void on_ipc_message(IpcMessage message, IpcReply reply) = 0;
  /// A main-frame page load started or finished (a failed load reports finished too).
  virtual void on_page_load(std::string_view webview_label, PageLoadEvent event) = 0;
  /// Asked before each navigation of a web view, whichever frame it is for. The backend
  /// applies the answer to the main frame's navigations only (a frame inside the page loads
  /// whatever the answer) and runs `when_cancelled` once for a main-frame navigation it
  /// cancelled.
  virtual NavigationDecision on_navigation(std::string_view webview_label, const NavigationRequest& request) = 0;
  /// The window is gone (closed by the user or destroyed). For the window "main" the
  /// backend then ends the process with exit code 0, without running destructors over live
  /// tasks.
  virtual void on_window_closed(std::string_view label) = 0;
};

/// What the backend needs before the first window.
struct BackendStart {
  std::string identifier;  // "org.velmora.velmora"
  /// Custom schemes in registration order. Register each secure and CORS-enabled; pages see
  /// scheme NAME as `scheme_base_url(NAME)`.
  std::vector<std::string> schemes;
  /// The framework's own scheme for the local pages (`app_scheme_name()`), registered the
  /// same way; its pages are served at `app_base_url()`.
  std::string app_scheme;
  /// The per-process invoke key; the page-world IPC script sends it with every message.
  std::string invoke_key;
  /// Website data (cookies, storage) lives here, persistent.
  std::filesystem::path web_data_dir;
};

class Backend {
 public:
  Backend();
  /// Retires the backend (see `retire`) if the derived destructor has not already.
  virtual ~Backend();
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  /// Main thread, once, during the build before any plugin setup: initialise the toolkit,
  /// create the one web context, register every scheme. `host` outlives the backend's use
  /// of it. An error fails the build (no display, for instance).
  virtual Result<void> start(BackendHost& host, const BackendStart& start) = 0;
  /// Main thread: runs the event loop until `quit`; returns the exit code.
  virtual int run() = 0;
  /// Main thread: ends `run` with `code`.
  virtual void quit(int code) = 0;
  /// Any thread: runs `job` on the main thread soon; jobs run in the order posted.
  virtual void post_main(std::function<void()> job) = 0;
  /// Any thread.
  [[nodiscard]] virtual bool on_main_thread() const = 0;

  // Windows and web views, by label. Main thread only. A label that names no live window
  // fails with "window_gone".

  /// Creates and shows the window and its web view, and starts loading `spec.url`. The IPC
  /// scripts go first, then `spec.init_scripts`. Fails when the label is taken.
  virtual Result<void> create_window(const WindowSpec& spec) = 0;
  /// The web view's current URL (may be provisional during a load).
  virtual Result<std::string> current_url(std::string_view label) = 0;
  /// Starts loading `url` in the web view (the navigation hook is asked as for any other).
  virtual Result<void> navigate(std::string_view label, std::string_view url) = 0;
  /// Hands `script` to the page's main world; no result is awaited. Success means accepted
  /// by a live view; scripts of one view run in the order handed over.
  virtual Result<void> eval_script(std::string_view label, std::string_view script) = 0;
  /// Brings the window to the front and gives it focus. `activation_token` is the startup
  /// notification id of the start that asked for it; may be empty.
  virtual Result<void> focus(std::string_view label, std::string_view activation_token) = 0;
  /// Restores a minimised window to its previous size and position.
  virtual Result<void> unminimize(std::string_view label) = 0;
  virtual Result<void> set_fullscreen(std::string_view label, bool fullscreen) = 0;

  // Cookies of the web view's (persistent) store. Main thread; `done` is called once, on the
  // main thread, possibly before the call returns.

  /// The cookies the store would send to `url` (HttpOnly ones included).
  virtual void list_cookies(std::string_view label, std::string_view url,
                            std::function<void(Result<std::vector<Cookie>>)> done) = 0;
  /// Adds or replaces (same name, domain, host-only flag and path) `cookie`. A host-only
  /// cookie and a Domain cookie of the same name and domain are two cookies, as in the
  /// engine's store.
  virtual void add_cookie(std::string_view label, const Cookie& cookie, std::function<void(Result<void>)> done) = 0;
  /// Removes the cookie with the same name, domain, host-only flag and path.
  virtual void delete_cookie(std::string_view label, const Cookie& cookie,
                             std::function<void(Result<void>)> done) = 0;

  /// The backend's dialogs; called once, during the build.
  virtual std::shared_ptr<Dialogs> dialogs() = 0;
  /// The opener; the default is the system's (`make_system_opener`).
  virtual std::shared_ptr<Opener> opener();
  /// The clock for the application's timers; the default is `system_clock()`. Any thread.
  virtual Clock& clock();

 protected:
  /// Every derived destructor calls this first, before it tears down its main loop: from
  /// then on `main_thread_responder` answers are dropped instead of posted. Waits for a post
  /// already under way on another thread. Idempotent.
  void retire() noexcept;

 private:
  friend SchemeResponder main_thread_responder(Backend& backend, std::function<void(SchemeResponse)> sink);
  struct Lifetime;
  std::shared_ptr<Lifetime> lifetime_;
};

/// A responder whose `sink` runs on the main thread of `backend`, whatever thread answers.
/// The responder may outlive the backend (a handler on the blocking pool still holding it
/// when the application goes): an answer after the backend retired is dropped, `sink` is
/// destroyed unrun.
SchemeResponder main_thread_responder(Backend& backend, std::function<void(SchemeResponse)> sink);

}  // namespace velmora::framework
