#include "app/src/shell/route_start.hpp"

#include "app/src/shell/app_state.hpp"
#include "app/src/shell/preferences.hpp"
#include "core/src/net/direct_route.hpp"

namespace velmora::shell {

void spawn_route_start(const framework::App& app) {
  Json route = get_preference(app_state(app), "route");
  const std::string* text = route.if_string();
  if (text != nullptr && *text == "direct") spawn(restore_direct_route(app));
}

Task<void> restore_direct_route(framework::App app) {
  auto state = app.try_state<AppState>();
  if (!state) co_return;
  net::PreferenceWriter store = [state](std::string_view key, const Json& value) {
    set_preference(*state, key, value);
  };
  co_await net::set_route_mode(state->route_state, true, std::move(store));
}

}  // namespace velmora::shell
