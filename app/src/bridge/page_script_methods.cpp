// What the site page script asks for: window fullscreen, orientation and system bars,
// downloads, and the three take-once hand-over values that the save page left for it.
#include <optional>

#include "app/src/bridge/bridge_args.hpp"
#include "app/src/bridge/bridge_env.hpp"
#include "app/src/bridge/dispatch_table.hpp"
#include "app/src/bridge/save_target.hpp"
#include "base/crypto.hpp"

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
  std::string bytes;
  if (auto data = arg_str(call.args, "data")) {
    auto decoded = base64_decode(*data);
    if (!decoded) co_return fail(decoded.error());
    bytes = std::string(as_text(*decoded));
  }
  framework::FileDialogOptions options;
  options.title = "Save download";
  options.file_name = arg_str(call.args, "name").value_or("download");
  auto written = co_await save_to_chosen_file(call.app, std::move(options), std::move(bytes));
  if (!written) co_return fail(written.error());
  co_return Json(*written);
}

BridgeMethod take_pending(PendingValue which) {
  return [which](const BridgeCall& call) -> Task<Result<Json>> {
    if (!call.env->take_pending) co_return Json(nullptr);
    std::optional<Json> value = call.env->take_pending(which);
    co_return value ? std::move(*value) : Json(nullptr);
  };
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
}

}  // namespace velmora::bridge
