#include "app/src/bridge/dispatch_table.hpp"

namespace velmora::bridge {

namespace {

MethodTable build_table() {
  MethodTable table;
  add_shell_routes(table);
  add_account_methods(table);
  add_import_methods(table);
  add_device_methods(table);
  add_page_script_methods(table);
  add_route_methods(table);
  add_site_link_methods(table);
  add_update_methods(table);
  add_sign_in_methods(table);
  add_offline_methods(table);
  add_game_methods(table);
  return table;
}

}  // namespace

const MethodTable& bridge_methods() {
  static const MethodTable table = build_table();
  return table;
}

const BridgeMethod* find_bridge_method(std::string_view name) {
  const MethodTable& table = bridge_methods();
  auto found = table.find(name);
  return found == table.end() ? nullptr : &found->second;
}

void add_shell_routes(MethodTable& table) {
  // The shell does their work (site origin, preferences, pending page); the bridge only
  // hands the call over, so that the caller check stays in one place.
  for (std::string_view name : {"ready", "appInfo", "chooseOrigin", "theme", "saveImportOwner", "pendingPage"}) {
    table.emplace(std::string(name), [](const BridgeCall& call) -> Task<Result<Json>> {
      auto found = call.env->shell_methods.find(call.method);
      if (found == call.env->shell_methods.end()) co_return fail(unsupported_method(call.method));
      co_return co_await found->second(call);
    });
  }
}

}  // namespace velmora::bridge
