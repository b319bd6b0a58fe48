#include "app/src/shell/site_methods.hpp"

#include "app/src/bridge/bridge_args.hpp"
#include "app/src/bridge/update_check.hpp"
#include "app/src/config/app_context.hpp"
#include "app/src/shell/app_state.hpp"
#include "app/src/shell/preferences.hpp"
#include "app/src/shell/site_origin.hpp"

namespace velmora::shell {
namespace {

constexpr std::size_t kMaxOwnerBytes = 128;

Task<Result<Json>> on_ready(const bridge::BridgeCall& call, UpdateCheckStarter start_update_check) {
  // Local pages may call it too; only a site page has an effect.
  if (!call.site_origin) co_return Json();
  std::string locale = bridge::arg_str(call.args, "locale").value_or("en");
  page_ready(call.app, *call.site_origin, locale, start_update_check);
  co_return Json();
}

Task<Result<Json>> on_app_info(const bridge::BridgeCall& call) { co_return app_info(call.app); }

Task<Result<Json>> on_choose_origin(const bridge::BridgeCall& call) {
  std::string origin = bridge::arg_str(call.args, "origin").value_or("");
  co_return Json(choose_origin(app_state(call.app).data_dir, origin));
}

Task<Result<Json>> on_theme(const bridge::BridgeCall& call) {
  // Stored as received, whatever its kind: the local pages and the story player read it.
  set_preference(app_state(call.app), "theme", call.args);
  co_return Json();
}

Task<Result<Json>> on_save_import_owner(const bridge::BridgeCall& call) {
  if (!call.site_origin) co_return fail("origin");
  const Json* owner = call.args.find("owner");
  Json value;
  if (owner != nullptr && owner->is_string() && !owner->as_string().empty() &&
      owner->as_string().size() <= kMaxOwnerBytes) {
    value = *owner;
  }
  set_preference(app_state(call.app), "saveImportOwner", std::move(value));
  co_return Json();
}

}  // namespace

void page_ready(const framework::App& app, const std::string& origin, const std::string& locale,
                const UpdateCheckStarter& start_update_check) {
  AppState& state = app_state(app);
  set_preference(state, "locale", Json(locale));
  {
    auto load = state.site_load.lock();
    // Of two concurrent "ready" calls of one page load exactly one goes on.
    if (std::exchange(load->is_ready, true)) return;
  }
  if (!remembered_origin(state.data_dir)) (void)choose_origin(state.data_dir, origin);
  auto env = app.try_state<bridge::BridgeEnv>();
  if (!env || !env->updates || env->updates->mark_started()) return;
  if (start_update_check) start_update_check(app, origin, locale);
}

Json app_info(const framework::App& app) {
  AppState& state = app_state(app);
  JsonObject reply;
  reply.set("origins", origins_json());
  auto chosen = remembered_origin(state.data_dir);
  reply.set("chosen", chosen ? Json(*chosen) : Json());
  reply.set("locale", get_preference(state, "locale"));
  reply.set("theme", get_preference(state, "theme"));
  reply.set("version", Json(config::kVersion));
  reply.set("platform", Json(kPlatform));
  return Json(std::move(reply));
}

bridge::MethodTable site_methods(UpdateCheckStarter start_update_check) {
  bridge::MethodTable table;
  table.emplace("ready", [start_update_check](const bridge::BridgeCall& call) {
    return on_ready(call, start_update_check);
  });
  table.emplace("appInfo", on_app_info);
  table.emplace("chooseOrigin", on_choose_origin);
  table.emplace("theme", on_theme);
  table.emplace("saveImportOwner", on_save_import_owner);
  return table;
}

}  // namespace velmora::shell
