// The saved-account methods of the save pages and the import page: the account list and
// detail, the team package, export, removal, the import sources and the file and folder
// reads. Store work runs on the blocking pool; dialogs run on the main thread.
#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/src/bridge/account_lookup.hpp"
#include "app/src/bridge/bridge_args.hpp"
#include "app/src/bridge/bridge_env.hpp"
#include "app/src/bridge/dispatch_table.hpp"
#include "base/files.hpp"
#include "core/src/accounts/account_summary.hpp"
#include "core/src/accounts/import_saves.hpp"
#include "core/src/saves/export_document.hpp"
#include "core/src/saves/save_scan.hpp"
#include "core/src/saves/team_package.hpp"
#include "framework/src/services/dialogs.hpp"

namespace velmora::bridge {

namespace {

Task<Result<Json>> game_accounts_method(const BridgeCall& call) {
  auto store = call.env->accounts;
  auto job = [store] { return game_accounts(*store); };
  co_return co_await run_blocking(std::move(job));
}

Task<Result<Json>> save_detail_method(const BridgeCall& call) {
  auto key = require_str(call.args, "key");
  if (!key) co_return fail(key.error());
  auto store = call.env->accounts;
  auto job = [store, key = std::move(*key)] { return save_detail(*store, key); };
  co_return co_await run_blocking(std::move(job));
}

Task<Result<Json>> team_package_method(const BridgeCall& call) {
  auto account = co_await account_of(call);
  if (!account) co_return fail(account.error());
  co_return Json(team_package(account->documents));
}

Task<Result<Json>> export_game_account(const BridgeCall& call) {
  auto account = co_await account_of(call);
  if (!account) co_return fail(account.error());
  framework::FileDialogOptions options;
  options.title = "Save the game save";
  options.file_name = export_file_name(*account);
  options.filters = {{"Game saves", {"*.json"}}};
  auto target = co_await framework::save_file(call.app, options);
  if (!target) co_return Json(false);
  const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(call.env->clock->wall_now());
  std::string text = write_json(export_document(*account, now));
  auto job = [path = *target, text = std::move(text)] { return write_file_atomic(path, text); };
  auto written = co_await run_blocking(std::move(job));
  if (!written) co_return fail(written.error());
  co_return Json(true);
}

Task<Result<Json>> delete_game_account(const BridgeCall& call) {
  auto key = require_str(call.args, "key");
  if (!key) co_return fail(key.error());
  auto store = call.env->accounts;
  auto job = [store, key = std::move(*key)] { return store->remove(key); };
  auto removed = co_await run_blocking(std::move(job));
  if (!removed) co_return fail(removed.error());
  notify_accounts_changed(call);
  co_return Json(nullptr);
}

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

void add_account_methods(MethodTable& table) {
  table.emplace("gameAccounts", game_accounts_method);
  table.emplace("saveDetail", save_detail_method);
  table.emplace("teamPackage", team_package_method);
  table.emplace("exportGameAccount", export_game_account);
  table.emplace("deleteGameAccount", delete_game_account);
  table.emplace("saveSources", save_sources);
  table.emplace("readFiles", read_files);
}

}  // namespace velmora::bridge
