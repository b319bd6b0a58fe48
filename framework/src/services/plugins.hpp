#pragma once
// The small plugins: registered by name, each with the page script it adds.
#include "framework/src/core/app.hpp"

namespace velmora::framework {

/// "dialog": replaces the page's alert with a call of `plugin:dialog|message` and its
/// confirm with an async function calling the same command with OK and Cancel buttons.
Plugin dialog_plugin();
/// "opener": cancels primary-button clicks (no meta or alt key, not already cancelled) on
/// links with target "_blank" (or ctrl or shift held) to http:, https:, mailto: or tel: and
/// hands them to `plugin:opener|open_url`.
Plugin opener_plugin();
/// "fs": registered by name only; it grants and serves nothing.
Plugin fs_plugin();

}  // namespace velmora::framework
