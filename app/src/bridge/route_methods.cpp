// "siteRoute": the start page's switch of the direct route, which runs through the local
// proxy.
#include <optional>

#include "app/src/bridge/bridge_args.hpp"
#include "app/src/bridge/bridge_env.hpp"
#include "app/src/bridge/dispatch_table.hpp"
#include "core/src/net/direct_route.hpp"

namespace velmora::bridge {

namespace {

/// {direct, available}: switches only when "direct" is a JSON boolean and the local proxy
/// (through which the direct route runs) is up.
Task<Result<Json>> site_route(const BridgeCall& call) {
  const BridgeEnv& env = *call.env;
  const std::optional<bool> direct = arg_bool(call.args, "direct");
  if (direct && env.proxy_port && env.route) {
    net::PreferenceWriter writer = [&env](std::string_view key, const Json& value) {
      if (env.set_preference) env.set_preference(key, value);
    };
    co_await net::set_route_mode(*env.route, *direct, std::move(writer));
  }
  JsonObject reply;
  reply.set("direct", Json(env.route ? env.route->enabled() : false));
  reply.set("available", Json(env.proxy_port.has_value()));
  co_return Json(std::move(reply));
}

}  // namespace

void add_route_methods(MethodTable& table) { table.emplace("siteRoute", site_route); }

}  // namespace velmora::bridge
