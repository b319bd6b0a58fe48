// "checkAppUpdate": the update check asked for by a page, with the stored language.
#include "app/src/bridge/bridge_env.hpp"
#include "app/src/bridge/current_site_origin.hpp"
#include "app/src/bridge/dispatch_table.hpp"
#include "app/src/bridge/update_check.hpp"

namespace velmora::bridge {

namespace {

Task<Result<Json>> check_app_update(const BridgeCall& call) {
  if (!call.env->updates) co_return Json("unavailable");
  std::string origin = co_await current_site_origin(call.app, *call.env);
  std::string locale = preference_text(*call.env, "locale", "en");
  co_return Json(co_await call.env->updates->check(std::move(origin), std::move(locale)));
}

}  // namespace

void add_update_methods(MethodTable& table) { table.emplace("checkAppUpdate", check_app_update); }

}  // namespace velmora::bridge
