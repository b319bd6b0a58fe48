#pragma once
// The setup hook: run once on the main thread while the application is built, after the
// services' own setup and before the event loop. In order: the data folder, the account
// store and the migration of older account folders, the route state and the local proxy
// listener, the offline library, the application state (registered, with the bridge's view
// of it), deep links, the page script, the main window, the download queue and, when the
// user chose it, the direct route. Only a data folder that cannot be resolved and a main
// window that cannot be built fail it; every other step degrades.
#include <functional>
#include <memory>
#include <string>

#include "app/src/bridge/update_check.hpp"
#include "app/src/offline/offline_http_client.hpp"
#include "app/src/shell/local_proxy.hpp"
#include "app/src/shell/scheme_handoff.hpp"
#include "app/src/shell/site_methods.hpp"
#include "core/src/net/route_state.hpp"
#include "framework/src/core/app.hpp"

namespace velmora::shell {

struct SetupOptions {
  /// Where the local proxy listener binds (tests hold a port to make it fail).
  tcp::endpoint proxy_endpoint = local_proxy_endpoint();
  /// The route code's settings; none: production values (the site's hosts, the built-in
  /// candidate addresses, the system's dialer and resolver).
  std::optional<net::RouteSettings> route_settings;
  /// Makes the bridge's self-update service.
  std::function<std::shared_ptr<bridge::UpdateService>(const framework::App&)> make_update_service =
      bridge::make_update_service;
  /// Starts the automatic update check after the first ready site page.
  UpdateCheckStarter start_update_check = bridge::spawn_update_check;
  /// Makes the download worker's client, once per job (tests point it at a loopback site).
  std::function<Result<offline::HttpClient>()> offline_client = [] { return offline::offline_http_client(); };
};

/// The main window's settings: "main" on "index.html", title "velmora", 1280 x 860 (at least
/// 360 x 480), background rgb(246, 248, 249), the filled page script for the site origins only,
/// script origins, and the web view's proxy "http://127.0.0.1:<port>" when a port is given.
framework::WindowOptions main_window_options(const framework::App& app, std::optional<std::uint16_t> proxy_port);

/// The hook to register; fills `slot` before anything else.
framework::SetupHook make_setup(SetupOptions options, std::shared_ptr<AppSlot> slot);

}  // namespace velmora::shell
