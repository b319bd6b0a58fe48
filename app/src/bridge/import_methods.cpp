// The import page's own methods: the sources this build offers and reading save files or a
// folder the user picked. The scans and the import run on the blocking pool; the pickers
// run on the main thread.
#include <optional>

#include "app/src/bridge/bridge_args.hpp"
#include "app/src/bridge/bridge_env.hpp"
#include "app/src/bridge/dispatch_table.hpp"
#include "app/src/bridge/page_events.hpp"
#include "core/src/accounts/import_saves.hpp"
#include "core/src/saves/save_scan.hpp"
#include "framework/src/services/dialogs.hpp"

namespace velmora::bridge {

namespace {

Task<Result<Json>> save_sources(const BridgeCall&) {
  JsonArray sources{Json("files"), Json("folder"), Json("adb"), Json("iosBackup")};
  JsonArray releases;
  for (const ReleaseRow& row : kReleases) releases.emplace_back(row.package_id);
  JsonObject reply;
  reply.set("sources", Json(std::move(sources)));
  reply.set("releases", Json(std::move(releases)));
  co_return Json(std::move(reply));
}

/// Picks files, or a folder with {"folder": true}, scans what was picked and imports the
/// accounts found. Null when the picker was dismissed.
Task<Result<Json>> read_files(const BridgeCall& call) {
  const std::optional<Release> hint = arg_release(call.args);
  const bool folder = arg_bool(call.args, "folder").value_or(false);
  ScanResult scan = new_scan_result();
  if (folder) {
    framework::FileDialogOptions options;
    options.title = "Choose the folder with the game's files";
    auto picked = co_await framework::pick_folder(call.app, options);
    if (!picked) co_return Json(nullptr);
    auto job = [path = *picked, hint] {
      ScanResult result = new_scan_result();
      scan_save_folder(result, hint, path, 0);
      return result;
    };
    scan = co_await run_blocking(std::move(job));
  } else {
    framework::FileDialogOptions options;
    options.title = "Choose save files";
    options.multiple = true;
    auto picked = co_await framework::pick_files(call.app, options);
    if (picked.empty()) co_return Json(nullptr);
    auto job = [paths = std::move(picked), hint] {
      ScanResult result = new_scan_result();
      for (const auto& path : paths) scan_save_file(result, hint, path);
      return result;
    };
    scan = co_await run_blocking(std::move(job));
  }
  auto store = call.env->accounts;
  auto job = [store, scan = std::move(scan), webview = call.webview]() mutable {
    return import_saves(*store, std::move(scan), [&webview] { notify_accounts_changed(webview); });
  };
  co_return co_await run_blocking(std::move(job));
}

}  // namespace

void add_import_methods(MethodTable& table) {
  table.emplace("saveSources", save_sources);
  table.emplace("readFiles", read_files);
}

}  // namespace velmora::bridge
