#include "app/src/shell/invoke_handler.hpp"

#include "app/src/bridge/bridge_command.hpp"
#include "app/src/shell/launch_info.hpp"

namespace velmora::shell {

bool invoke_handler(const framework::App& app, framework::Invocation& invocation) {
  if (invocation.command == "bridge") {
    // A slow native method must never hold up the window: the task answers later.
    bridge::spawn_bridge_task(app, std::move(invocation));
    return true;
  }
  if (invocation.command == "launch_info") {
    answer_launch_info(app, invocation);
    return true;
  }
  return false;
}

}  // namespace velmora::shell
