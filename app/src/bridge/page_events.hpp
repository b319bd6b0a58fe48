#pragma once
// The page events the bridge raises: one-line scripts, run in a web view, that dispatch a
// DOM event on the page's window so that the pages listening read their data again.
#include <string_view>

#include "framework/src/core/app.hpp"
#include "framework/src/core/window.hpp"

namespace velmora::bridge {

struct BridgeCall;

inline constexpr std::string_view kAccountsChangedScript = "dispatchEvent(new Event('velmora-app-accounts'))";
inline constexpr std::string_view kOfflinePagesScript = "window.dispatchEvent(new Event('velmora-offline-stories'))";

/// Raises "velmora-app-accounts" in the web view that made the call. The script is only
/// posted to the main thread; a failure is ignored (the event is then lost). Any thread.
void notify_accounts_changed(const BridgeCall& call);
/// The same for a web view that a blocking job kept (the save import).
void notify_accounts_changed(const framework::WebViewRef& webview);

/// Raises "velmora-offline-stories" in the main window's web view, whatever page it shows;
/// nothing happens without a main window. Any thread.
void notify_offline_pages(const framework::App& app);

}  // namespace velmora::bridge
