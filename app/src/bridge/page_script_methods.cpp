// Methods that need no device and no network: what the site page script asks for (window
// fullscreen, orientation and system bars, downloads), the three take-once hand-over values
// and the route switch of the start page.
#include <optional>

#include "app/src/bridge/bridge_args.hpp"
#include "app/src/bridge/bridge_env.hpp"
#include "app/src/bridge/dispatch_table.hpp"
#include "base/crypto.hpp"
#include "base/files.hpp"
#include "core/src/net/direct_route.hpp"
#include "framework/src/services/dialogs.hpp"

namespace velmora::bridge {

namespace {

Task<Result<Json>> fullscreen(const BridgeCall& call) {
  const bool active = arg_bool(call.args, "active").value_or(false);
  auto done = co_await call.window.set_fullscreen(active);
  if (!done) co_return fail(done.error());
  co_return Json(nullptr);
}

/// Orientation and system bars exist only on phones; this build accepts and ignores them.
Task<Result<Json>> no_effect(const BridgeCall&) { co_return Json(nullptr); }

/// Saves the bytes a site page offered as a download. True when written, false when the
/// save dialog was dismissed. The name is only the dialog's suggestion: the user picks the
/// file.
Task<Result<Json>> download(const BridgeCall& call) {
  Bytes bytes;
  if (auto data = arg_str(call.args, "data")) {
    auto decoded = base64_decode(*data);
    if (!decoded) co_return fail(decoded.error());
    bytes = std::move(*decoded);
  }
  framework::FileDialogOptions options;
  options.title = "Save download";
  options.file_name = arg_str(call.args, "name").value_or("download");
  auto target = co_await framework::save_file(call.app, options);
  if (!target) co_return Json(false);
  auto job = [path = *target, bytes = std::move(bytes)] { return write_file_atomic(path, as_text(bytes)); };
  auto written = co_await run_blocking(std::move(job));
  if (!written) co_return fail(written.error());
  co_return Json(true);
}

BridgeMethod take_pending(PendingValue which) {
  return [which](const BridgeCall& call) -> Task<Result<Json>> {
    if (!call.env->take_pending) co_return Json(nullptr);
    std::optional<Json> value = call.env->take_pending(which);
    co_return value ? std::move(*value) : Json(nullptr);
  };
}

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

void add_page_script_methods(MethodTable& table) {
  table.emplace("fullscreen", fullscreen);
  table.emplace("orientation", no_effect);
  table.emplace("systemBars", no_effect);
  table.emplace("download", download);
  table.emplace("pendingBoxImport", take_pending(PendingValue::box_import));
  table.emplace("pendingSongProgress", take_pending(PendingValue::song_progress));
  table.emplace("pendingGachaHistory", take_pending(PendingValue::gacha_history));
  table.emplace("siteRoute", site_route);
}

}  // namespace velmora::bridge
