#pragma once
// Restores the user's choice of network route at start: when the stored preference "route"
// is the JSON text "direct" (exactly), a small task switches the direct route on again.
// Any other value (none, "native", "Direct", true) leaves the route off, as it starts.
#include "base/runtime.hpp"
#include "framework/src/core/app.hpp"

namespace velmora::shell {

/// Main thread, the last step of setup. Reads the preference and, for "direct", starts
/// `restore_direct_route` detached. Does not look at the local proxy's port.
void spawn_route_start(const framework::App& app);

/// Switches the direct route on through the route switch (which stores "route" again;
/// the value is unchanged, so the file is not rewritten). Reports nothing.
Task<void> restore_direct_route(framework::App app);

}  // namespace velmora::shell
