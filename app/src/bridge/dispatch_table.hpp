#pragma once
// The bridge's method table. Each concern adds its methods in its own file; a name that no
// file adds answers "unsupported: <name>".
#include <string_view>

#include "app/src/bridge/bridge_env.hpp"

namespace velmora::bridge {

/// Every method the bridge carries out, built once.
const MethodTable& bridge_methods();

/// The method of that name, or null.
const BridgeMethod* find_bridge_method(std::string_view name);

// The parts of the table, one per concern.
void add_shell_routes(MethodTable& table);
void add_account_methods(MethodTable& table);
void add_import_methods(MethodTable& table);
void add_device_methods(MethodTable& table);
void add_page_script_methods(MethodTable& table);
void add_route_methods(MethodTable& table);
void add_site_link_methods(MethodTable& table);
void add_update_methods(MethodTable& table);
void add_sign_in_methods(MethodTable& table);
void add_offline_methods(MethodTable& table);
void add_game_methods(MethodTable& table);

}  // namespace velmora::bridge
