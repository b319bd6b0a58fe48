#pragma once
// The application's one shared, long-lived state. Setup builds it once and registers it with
// the framework's state manager; every IPC handler, page hook and task then reaches the same
// instance through the application handle.
//
// Locks: each plain lock is held only to copy, set or take one value (the preferences lock:
// one read-compare-write of "preferences.json"), never across a suspension point. Where an
// asynchronous lock and a plain lock are both needed, the asynchronous one is taken first
// (`import_lock` before `pending`).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/src/offline/guarded.hpp"
#include "app/src/offline/offline_state.hpp"
#include "base/json.hpp"
#include "base/semaphore.hpp"
#include "core/src/accounts/account_store.hpp"
#include "core/src/net/route_state.hpp"
#include "framework/src/core/app.hpp"

namespace velmora::bridge {
class SignInWaiter;
}

namespace velmora::shell {

using offline::Guarded;

/// The site page load that the watchdog guards.
struct SiteLoad {
  std::uint64_t generation = 0;  // site page loads started in the main window
  bool is_ready = false;         // the current site page reported ready
};

/// Items that a page collects later. Each is handed out once (taken, leaving none).
struct Pending {
  std::optional<Json> box_import;
  std::optional<Json> song_progress;
  std::optional<Json> gacha_history;
  /// A local page file name ("saves.html") that a deep link asked for.
  std::optional<std::string> page;
  /// Set by the first "pendingPage" call, so the start links are looked at once.
  bool launch_links_checked = false;
};

struct AppState {
  AppState(std::shared_ptr<AccountStore> account_store, std::shared_ptr<offline::OfflineState> offline,
           std::filesystem::path data_dir, net::RouteState route_state,
           std::optional<std::filesystem::path> resource_dir, std::optional<std::uint16_t> proxy_port)
      : account_store(std::move(account_store)),
        offline(std::move(offline)),
        data_dir(std::move(data_dir)),
        route_state(std::move(route_state)),
        resource_dir(std::move(resource_dir)),
        proxy_port(proxy_port) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  /// <data>/accounts; shared with the bridge.
  const std::shared_ptr<AccountStore> account_store;
  const std::shared_ptr<offline::OfflineState> offline;
  /// The user's data folder joined with the application identifier.
  const std::filesystem::path data_dir;
  /// A site path (with query) that a deep link brought while no site page could take it;
  /// taken by `launch_info`.
  Guarded<std::optional<std::string>> pending_path;
  /// The URL the main window shows or is loading.
  Guarded<std::optional<std::string>> current_page;
  /// The browser sign-in that waits for its callback link; shared with the bridge, so the
  /// "velmora://auth" link can complete it.
  std::shared_ptr<bridge::SignInWaiter> sign_in_waiter;
  Guarded<Pending> pending;
  /// The system proxy found at start and the direct route's shared handles.
  const net::RouteState route_state;
  /// The folder of the installed program; none when it could not be resolved.
  const std::optional<std::filesystem::path> resource_dir;
  Guarded<SiteLoad> site_load;
  /// One save-import action at a time.
  AsyncSemaphore import_lock;
  /// The local proxy listener's port; none when the listener did not start.
  const std::optional<std::uint16_t> proxy_port;
  /// Serialises every read and write of "preferences.json".
  std::mutex preferences_lock;
};

/// The registered state; aborts with "state() called before manage() for ..." when setup has
/// not registered it (it always has once a page or task exists).
AppState& app_state(const framework::App& app);
/// The same lookup, none instead of aborting.
std::shared_ptr<AppState> try_app_state(const framework::App& app);

}  // namespace velmora::shell
