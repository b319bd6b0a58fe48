#pragma once
// The IPC command "bridge": payload {method: text, args: JSON value}. The shell's invoke
// handler hands every "bridge" invocation to `spawn_bridge_task` on the main thread; the call
// then runs as its own detached task on the runtime and answers the page exactly once: with
// the method's JSON reply, or with a bare error text ("origin", "unsupported: <name>", an
// argument's name, or the method's own code).
#include <string>

#include "app/src/bridge/bridge_call.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "framework/src/core/app.hpp"
#include "framework/src/core/invoke.hpp"

namespace velmora::bridge {

/// Main thread; returns at once. Takes the invocation's resolver with it; nothing is
/// done on the main thread beyond starting the task.
void spawn_bridge_task(const framework::App& app, framework::Invocation invocation);

/// The whole call: caller check, per-method caller rules, dispatch. "method" missing or not
/// a text rejects with "method". Any thread; the methods run on the caller's executor.
Task<Result<Json>> run_bridge_call(framework::App app, std::string window_label, std::string caller_url,
                                   Json payload);

}  // namespace velmora::bridge
