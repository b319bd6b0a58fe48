#include "app/src/bridge/current_site_origin.hpp"

#include "app/src/bridge/caller_check.hpp"
#include "app/src/pages/site_origins.hpp"

namespace velmora::bridge {

Task<std::string> current_site_origin(framework::App app, const BridgeEnv& env) {
  if (auto main = app.webview("main")) {
    auto url = co_await main->url();
    if (url) {
      if (auto origin = allowed_site_origin(*url)) co_return std::move(*origin);
    }
  }
  if (env.remembered_origin) {
    if (auto stored = env.remembered_origin()) co_return std::move(*stored);
  }
  co_return std::string(SITE_ORIGINS[0]);
}

}  // namespace velmora::bridge
