#pragma once
// The two document-start scripts that carry invocations from a page to the native side, and
// the allow list that decides which pages get any injected script.
//
// The page-world script defines `window.__VELMORA_IPC__.invoke(cmd, payload)`. It hands each
// call, as a "velmora-ipc-request" DOM event, to the relay in the isolated world
// `kIpcWorld`, which alone sees the script-message handler. The relay adds the invoke key and
// its own `location.href` (page scripts cannot change what that world reads; only the path
// can move, through `history.replaceState`) and posts the message; the handler's reply, a
// JSON envelope, comes back as a "velmora-ipc-reply" event and the page-world wrapper
// resolves with its value or rejects with the bare error text. The key stays in the isolated
// world: page scripts can observe the DOM events, so nothing secret travels in them.
#include <string>
#include <string_view>
#include <vector>

namespace velmora::framework::gtk {

/// Script world of the relay and of the message handler.
inline constexpr std::string_view kIpcWorld = "velmora-shell";
/// Name of the script-message handler (`window.webkit.messageHandlers.velmoraIpc`).
inline constexpr std::string_view kIpcHandler = "velmoraIpc";

/// The page-world script.
std::string page_world_ipc_script();
/// The isolated-world relay carrying `invoke_key`.
std::string relay_ipc_script(std::string_view invoke_key);

/// WebKit URL patterns ("scheme://host/*") for the app origin at `app_base`, every custom
/// scheme's base URL and each of `origins` ("https://host", no trailing slash). Injected
/// scripts run only on pages matching one of them.
std::vector<std::string> script_allow_list(std::string_view app_base, const std::vector<std::string>& scheme_bases,
                                           const std::vector<std::string>& origins);

}  // namespace velmora::framework::gtk
