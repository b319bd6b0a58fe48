#include "app/src/bridge/page_events.hpp"

#include <string>

#include "app/src/bridge/bridge_call.hpp"

namespace velmora::bridge {

void notify_accounts_changed(const framework::WebViewRef& webview) {
  (void)webview.post_eval(std::string(kAccountsChangedScript));
}

void notify_accounts_changed(const BridgeCall& call) { notify_accounts_changed(call.webview); }

void notify_offline_pages(const framework::App& app) {
  if (auto main = app.webview("main")) (void)main->post_eval(std::string(kOfflinePagesScript));
}

}  // namespace velmora::bridge
