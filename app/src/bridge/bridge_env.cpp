#include "app/src/bridge/bridge_env.hpp"

namespace velmora::bridge {

std::shared_ptr<BridgeEnv> bridge_env(const framework::App& app) {
  auto env = app.try_state<BridgeEnv>();
  if (!env) framework::abort_not_managed(typeid(BridgeEnv));
  return env;
}

std::string preference_text(const BridgeEnv& env, std::string_view key, std::string_view fallback) {
  if (!env.get_preference) return std::string(fallback);
  Json value = env.get_preference(key);
  if (const std::string* text = value.if_string()) return *text;
  return std::string(fallback);
}

}  // namespace velmora::bridge
