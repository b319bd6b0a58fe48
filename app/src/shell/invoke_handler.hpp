#pragma once
// The application's IPC command handler. The framework calls it on the main thread for
// every invocation that passed the invoke key and the permission check. Two commands are
// answered: "bridge" (handed to its own task at once) and "launch_info" (answered here);
// every other name is declined, and the framework rejects it with "Command <name> not found".
#include "framework/src/core/app.hpp"
#include "framework/src/core/invoke.hpp"

namespace velmora::shell {

bool invoke_handler(const framework::App& app, framework::Invocation& invocation);

}  // namespace velmora::shell
