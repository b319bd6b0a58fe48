#pragma once
// What the bridge reaches of the application state. The shell builds one `BridgeEnv` in
// setup, from the parts of `AppState` it names, and registers it with the framework's state
// manager: `app.manage(std::make_shared<bridge::BridgeEnv>(...))`. Tests register their own.
//
// Every member is set once in setup and never replaced; the objects behind the pointers
// carry their own locks. Missing optional parts (an empty function, a null pointer) make the
// methods that need them answer as documented on each member.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/src/bridge/bridge_call.hpp"
#include "app/src/offline/offline_http_client.hpp"
#include "app/src/offline/offline_state.hpp"
#include "app/src/offline_queue/download_worker.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "core/src/accounts/account_store.hpp"
#include "core/src/game/game_network.hpp"
#include "core/src/net/https_client.hpp"
#include "core/src/net/route_state.hpp"

namespace velmora::bridge {

class SignInWaiter;
class UpdateService;

/// The three hand-over values that a site page takes once.
enum class PendingValue { box_import, song_progress, gacha_history };

/// Method name to method.
using MethodTable = std::map<std::string, BridgeMethod, std::less<>>;

struct BridgeEnv {
  std::shared_ptr<AccountStore> accounts;
  std::shared_ptr<offline::OfflineState> offline;
  /// The local proxy's port; none when the listener did not start ("siteRoute").
  std::optional<std::uint16_t> proxy_port;
  /// The route state; none leaves "siteRoute" switching nothing.
  std::optional<net::RouteState> route;
  /// The sign-in waiter slot (`sign_in_waiter` of the application state).
  std::shared_ptr<SignInWaiter> sign_in;
  /// The self-update check; none answers "unavailable".
  std::shared_ptr<UpdateService> updates;
  /// The shell's own methods, routed by name: "ready", "appInfo", "chooseOrigin", "theme",
  /// "saveImportOwner" and "pendingPage". A name missing here answers "unsupported: <name>".
  MethodTable shell_methods;
  /// Preference reads and writes ("preferences.json"); an empty reader gives null.
  std::function<Json(std::string_view key)> get_preference;
  std::function<void(std::string_view key, const Json& value)> set_preference;
  /// Takes one hand-over value under the shell's `pending` lock, leaving none.
  std::function<std::optional<Json>(PendingValue)> take_pending;
  /// Keeps one hand-over value under the same lock, replacing the one there; an empty setter
  /// keeps nothing.
  std::function<void(PendingValue, Json)> put_pending;
  /// The origin stored by the user's choice ("site-origin"), or none.
  std::function<std::optional<std::string>()> remembered_origin;
  /// The client of the site's account interface; null means the production client.
  std::shared_ptr<const net::HttpsClient> site_client;
  /// The client of story catalogs; null means one made on first use.
  offline::HttpClient offline_client;
  /// The download worker's surroundings, woken after every queue change; null wakes nothing.
  std::shared_ptr<const offline::WorkerEnv> worker;
  /// The game servers' endpoints, trust and client-version cache; null means the production
  /// network (`game::default_game_network()`).
  std::shared_ptr<const game::GameNetwork> game_network;
  /// Time of exports and of the sign-in wait.
  Clock* clock = &system_clock();
};

/// The registered environment; aborts when setup never registered one.
std::shared_ptr<BridgeEnv> bridge_env(const framework::App& app);

/// The preference `key` when it is a JSON text, else `fallback`.
std::string preference_text(const BridgeEnv& env, std::string_view key, std::string_view fallback);

}  // namespace velmora::bridge
