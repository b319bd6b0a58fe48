#pragma once
// The site origin the bridge's site requests and the offline downloads go to.
#include <string>

#include "app/src/bridge/bridge_env.hpp"
#include "base/runtime.hpp"
#include "framework/src/core/app.hpp"

namespace velmora::bridge {

/// The origin of the main window's page when that page is on one of the two site origins,
/// else the origin stored by the user's choice, else the primary origin. No trailing "/".
/// Never fails. Any thread (the window's URL is read on the main thread).
Task<std::string> current_site_origin(framework::App app, const BridgeEnv& env);

}  // namespace velmora::bridge
