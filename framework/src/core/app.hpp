#pragma once
// The application: a builder that collects plugins, schemes, the invoke handler, the
// permission check and the setup hook in registration order, and the built application
// handle (`App`, cheap to copy, usable from any thread) with managed state, windows,
// events and folders.
//
// Build order (`Builder::build`, main thread): the backend starts (toolkit, web context,
// every scheme registered before any view); each plugin's setup runs in registration order;
// then the setup hook. Any error ends the build with that error.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "framework/src/core/backend.hpp"
#include "framework/src/core/events.hpp"
#include "framework/src/core/folders.hpp"
#include "framework/src/core/invoke.hpp"
#include "framework/src/core/navigation.hpp"
#include "framework/src/core/page_load.hpp"
#include "framework/src/core/scheme.hpp"
#include "framework/src/core/window.hpp"
#include "framework/src/core/window_spec.hpp"

namespace velmora::framework {

class App;
class Dialogs;
class Opener;

/// A named service or plugin.
struct Plugin {
  std::string name;
  /// Main thread, during the build, in registration order, before the app's setup hook.
  /// An error fails the build. May be empty.
  std::function<Result<void>(App&)> setup;
  /// Added to every window's page scripts after the IPC scripts, in plugin order.
  std::vector<std::string> page_scripts;
};

using SetupHook = std::function<Result<void>(App&)>;

/// Page-load hook of one web view; main thread.
using PageLoadHook = std::function<void(const WebViewRef&, const PageLoadEvent&)>;
/// Navigation-decision hook of one web view; main thread; judges the window's own page
/// (navigation.hpp says how frames are treated).
using NavigationHook = std::function<NavigationDecision(const NavigationRequest&)>;

/// A window to build: the backend's settings plus the hooks the framework calls.
struct WindowOptions {
  WindowSpec spec;
  PageLoadHook on_page_load;      // may be empty
  NavigationHook on_navigation;   // empty: every navigation proceeds
};

struct AppConfig {
  std::string identifier;  // "org.velmora.velmora"
  std::string version;     // "0.4.3"
  /// The process's arguments, program path first.
  std::vector<std::string> args;
  std::filesystem::path cwd;
  /// Plugin settings by plugin name ("deep-link", "updater"); an object.
  Json plugin_settings = Json::object();
  /// Environment for folder look-ups; empty: the process environment.
  EnvLookup env;
  /// False in tests: services leave the system alone (no desktop registration, no
  /// single-instance lock or socket).
  bool system_integration = true;
};

/// Aborts the process with "state() called before manage() for <type>".
[[noreturn]] void abort_not_managed(const std::type_info& type);

class App {
 public:
  explicit App(std::shared_ptr<AppShared> shared);

  // Managed state: one value per type; the first registration wins. Any thread.

  /// Registers `value`; false (and `value` discarded) when one of that type exists.
  template <class T>
  bool manage(T value) const {
    return manage_any(typeid(T), std::make_shared<T>(std::move(value)));
  }
  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    return manage_any(typeid(T), std::move(value));
  }
  /// The registered value; aborts with "state() called before manage() for <type>".
  template <class T>
  T& state() const {
    auto found = find_any(typeid(T));
    if (!found) abort_not_managed(typeid(T));
    return *static_cast<T*>(found.get());
  }
  /// The registered value, or null.
  template <class T>
  std::shared_ptr<T> try_state() const {
    return std::static_pointer_cast<T>(find_any(typeid(T)));
  }

  [[nodiscard]] const AppConfig& config() const;
  [[nodiscard]] const std::string& invoke_key() const;
  /// Settings of `plugin` from the configuration; null when absent.
  [[nodiscard]] const Json& plugin_settings(std::string_view plugin) const;

  /// `resolve_data_dir` over the configured identifier and environment.
  [[nodiscard]] Result<std::filesystem::path> data_dir() const;
  /// `resolve_resource_dir`.
  [[nodiscard]] Result<std::filesystem::path> resource_dir() const;

  [[nodiscard]] EventBus& events() const;
  [[nodiscard]] Dialogs& dialogs() const;
  [[nodiscard]] Opener& opener() const;
  [[nodiscard]] Backend& backend() const;
  /// The backend's clock (virtual in the headless backend).
  [[nodiscard]] Clock& clock() const;

  /// Main thread: builds a window with its web view. Fails with the backend's error or
  /// "window label in use".
  Result<WindowRef> create_window(WindowOptions options) const;
  /// Any thread: the live window of that label, or none.
  [[nodiscard]] std::optional<WindowRef> window(std::string_view label) const;
  [[nodiscard]] std::optional<WebViewRef> webview(std::string_view label) const;

  /// Any thread: remembers the activation token of a hand-off for the next `focus`.
  void set_activation_token(std::string token) const;

  void post_main(std::function<void()> job) const;
  [[nodiscard]] bool on_main_thread() const;
  /// Main thread: runs the event loop until the application exits; returns the exit code.
  int run() const;
  /// Main thread: ends the event loop.
  void quit(int code) const;

  [[nodiscard]] std::weak_ptr<AppShared> weak() const { return shared_; }

 private:
  bool manage_any(std::type_index type, std::shared_ptr<void> value) const;
  [[nodiscard]] std::shared_ptr<void> find_any(std::type_index type) const;

  std::shared_ptr<AppShared> shared_;
};

class Builder {
 public:
  /// Makes the per-process invoke key.
  explicit Builder(std::unique_ptr<Backend> backend);
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  Builder& plugin(Plugin plugin);
  /// An asynchronous custom scheme: each request runs `handler` on the blocking pool.
  Builder& scheme(std::string name, SchemeHandler handler);
  /// The handler of the app scheme (the local pages), run like a custom scheme's.
  Builder& app_pages(SchemeHandler handler);
  Builder& invoke_handler(InvokeHandler handler);
  Builder& permissions(PermissionCheck decide);
  Builder& setup(SetupHook hook);
  /// Replace the backend's dialogs or the system opener (tests of the real backend).
  Builder& dialogs(std::shared_ptr<Dialogs> dialogs);
  Builder& opener(std::shared_ptr<Opener> opener);

  [[nodiscard]] const std::string& invoke_key() const;
  /// Registered plugin names, in order.
  [[nodiscard]] std::vector<std::string> plugin_names() const;

  /// Main thread. Starts the backend, runs the plugin setups in order, then the setup hook.
  Result<App> build(AppConfig config);

 private:
  std::shared_ptr<AppShared> shared_;
};

}  // namespace velmora::framework
