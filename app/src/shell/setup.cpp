#include "app/src/shell/setup.hpp"

#include "app/src/bridge/bridge_env.hpp"
#include "app/src/bridge/sign_in.hpp"
#include "app/src/bridge/update_check.hpp"
#include "app/src/config/plugin_settings.hpp"
#include "app/src/offline/library_file.hpp"
#include "app/src/pages/site_origins.hpp"
#include "app/src/shell/app_state.hpp"
#include "app/src/shell/deep_links.hpp"
#include "app/src/shell/download_worker_env.hpp"
#include "app/src/shell/main_page.hpp"
#include "app/src/shell/page_script.hpp"
#include "app/src/shell/pending_page.hpp"
#include "app/src/shell/preferences.hpp"
#include "app/src/shell/route_start.hpp"
#include "app/src/shell/second_instance.hpp"
#include "app/src/shell/site_origin.hpp"
#include "core/src/accounts/account_migration.hpp"
#include "core/src/net/system_proxy.hpp"
#include "framework/src/services/deep_link.hpp"

namespace velmora::shell {
namespace {

net::RouteState make_route_state(const SetupOptions& options) {
  net::RouteSettings settings = options.route_settings.value_or(net::RouteSettings{});
  settings.product_hosts = {std::string(config::site_host(SITE_ORIGINS[0])),
                            std::string(config::site_host(SITE_ORIGINS[1]))};
  return net::RouteState(std::move(settings), net::system_proxy());
}

std::shared_ptr<offline::OfflineState> make_offline_state(const framework::App& app,
                                                          const std::filesystem::path& data_dir) {
  std::filesystem::path root = data_dir / "offline-stories";
  offline::OfflineOptions options;
  // The state is built before `AppState` exists and lives inside it, so the reader finds it
  // through a weak reference (a strong one would keep the application alive forever).
  std::weak_ptr<framework::AppShared> weak = app.weak();
  options.theme_preference = [weak]() -> Json {
    auto shared = weak.lock();
    if (!shared) return Json();
    auto state = try_app_state(framework::App(std::move(shared)));
    return state ? get_preference(*state, "theme") : Json();
  };
  // Jobs stored as "downloading" come back "queued"; the file is not rewritten here.
  offline::Library library = offline::load_library(root);
  return std::make_shared<offline::OfflineState>(std::move(root), std::move(library), std::move(options));
}

std::optional<Json>& pending_slot(Pending& pending, bridge::PendingValue which) {
  switch (which) {
    case bridge::PendingValue::box_import: return pending.box_import;
    case bridge::PendingValue::song_progress: return pending.song_progress;
    case bridge::PendingValue::gacha_history: break;
  }
  return pending.gacha_history;
}

std::shared_ptr<bridge::BridgeEnv> make_bridge_env(const framework::App& app, const std::shared_ptr<AppState>& state,
                                                   std::shared_ptr<const offline::WorkerEnv> worker,
                                                   const SetupOptions& options) {
  auto env = std::make_shared<bridge::BridgeEnv>();
  env->accounts = state->account_store;
  env->offline = state->offline;
  env->proxy_port = state->proxy_port;
  env->route = state->route_state;
  env->sign_in = state->sign_in_waiter;
  if (options.make_update_service) env->updates = options.make_update_service(app);
  env->shell_methods = site_methods(options.start_update_check);
  env->shell_methods.emplace("pendingPage", on_pending_page);
  env->get_preference = [state](std::string_view key) { return get_preference(*state, key); };
  env->set_preference = [state](std::string_view key, const Json& value) { set_preference(*state, key, value); };
  env->take_pending = [state](bridge::PendingValue which) {
    auto pending = state->pending.lock();
    return std::exchange(pending_slot(*pending, which), std::nullopt);
  };
  env->put_pending = [state](bridge::PendingValue which, Json value) {
    auto pending = state->pending.lock();
    pending_slot(*pending, which) = std::move(value);
  };
  env->remembered_origin = [data_dir = state->data_dir] { return remembered_origin(data_dir); };
  env->worker = std::move(worker);
  return env;
}

Result<void> run_setup(framework::App& app, const SetupOptions& options) {
  auto data_dir = app.data_dir();
  if (!data_dir) return fail(data_dir.error());

  auto accounts = std::make_shared<AccountStore>(*data_dir / "accounts");
  std::optional<std::filesystem::path> appdata;
  if (auto value = app.config().env("APPDATA")) appdata = std::filesystem::path(*value);
  if (migrate_accounts(*data_dir, appdata)) accounts->reset_cache();

  net::RouteState route = make_route_state(options);
  std::optional<std::uint16_t> proxy_port = spawn_local_proxy(route, options.proxy_endpoint);

  auto offline = make_offline_state(app, *data_dir);

  auto data_dir_again = app.data_dir();
  if (!data_dir_again) return fail(data_dir_again.error());
  std::optional<std::filesystem::path> resource_dir;
  if (auto found = app.resource_dir()) resource_dir = std::move(*found);

  auto state = std::make_shared<AppState>(std::move(accounts), std::move(offline), std::move(*data_dir_again),
                                          std::move(route), std::move(resource_dir), proxy_port);
  state->sign_in_waiter = std::make_shared<bridge::SignInWaiter>();
  app.manage(state);
  auto worker = make_worker_env(app, state->offline, options.offline_client);
  app.manage(make_bridge_env(app, state, worker, options));

  set_up_deep_links(app);

  auto window = app.create_window(main_window_options(app, proxy_port));
  if (!window) return fail(window.error());

  // Jobs left queued by the last run start now; the worker's page events need the window.
  offline::wake_download_worker(worker);

  spawn_route_start(app);
  return {};
}

}  // namespace

framework::WindowOptions main_window_options(const framework::App& app, std::optional<std::uint16_t> proxy_port) {
  framework::WindowOptions options;
  framework::WindowSpec& window = options.spec;
  window.label = std::string(kMainWindow);
  window.url = framework::app_url("index.html");
  window.title = "velmora";
  window.width = 1280;
  window.height = 860;
  window.min_width = 360;
  window.min_height = 480;
  window.background = framework::Rgba{246, 248, 249, 255};
  // The site page script belongs to the site pages alone: the local pages never get it.
  window.site_scripts.push_back(fill_page_script(page_script_source()));
  for (std::string_view origin : SITE_ORIGINS) window.script_origins.emplace_back(origin);
  if (proxy_port) window.proxy = "http://127.0.0.1:" + std::to_string(*proxy_port);
  MainPageHooks hooks = main_page_hooks(app);
  options.on_page_load = std::move(hooks.on_page_load);
  options.on_navigation = std::move(hooks.on_navigation);
  return options;
}

framework::SetupHook make_setup(SetupOptions options, std::shared_ptr<AppSlot> slot) {
  return [options = std::move(options), slot = std::move(slot)](framework::App& app) -> Result<void> {
    slot->set(app);
    return run_setup(app, options);
  };
}

}  // namespace velmora::shell
