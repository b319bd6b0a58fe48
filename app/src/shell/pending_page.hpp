#pragma once
// The bridge method "pendingPage": the start page asks which local page a deep link left
// for it ("saves.html") and takes it. The first call of the process also looks at the links
// the program was started with, once. Runs on a runtime worker thread; the `pending` lock is
// taken alone and only to read, set or take one value.
#include <optional>
#include <string>

#include "app/src/bridge/bridge_call.hpp"
#include "framework/src/core/app.hpp"

namespace velmora::shell {

/// The pending page, taken (left none); none when there is none. Never fails.
std::optional<std::string> take_pending_page(const framework::App& app);

/// The method for the bridge's shell routes: the page name as a JSON text, or null.
Task<Result<Json>> on_pending_page(const bridge::BridgeCall& call);

}  // namespace velmora::shell
