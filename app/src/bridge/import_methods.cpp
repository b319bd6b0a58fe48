// The import page's own methods: the sources this build offers and reading save files or a
// folder the user picked. The scans and the import run on the blocking pool; the pickers
// run on the main thread.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "app/src/bridge/bridge_args.hpp"
#include "app/src/bridge/bridge_env.hpp"
#include "app/src/bridge/dispatch_table.hpp"
#include "app/src/bridge/page_events.hpp"
#include "base/files.hpp"
#include "core/src/accounts/import_saves.hpp"
#include "core/src/saves/save_decoder.hpp"
#include "core/src/saves/save_scan.hpp"
#include "framework/src/services/dialogs.hpp"
#include "plugins/device/src/save_tasks.hpp"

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

/// The picked files in memory, for `zip_import_task`. A file that cannot be read is left
/// out, and so is one too large to be a save that is not an archive: the decoder would
/// pass it over anyway, and reading it whole would only cost memory.
std::vector<PickedFile> read_picked_files(const std::vector<std::filesystem::path>& paths) {
  std::vector<PickedFile> files;
  for (const auto& path : paths) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) continue;
    if (size > kMaxSaveBytes) {
      std::ifstream in(path, std::ios::binary);
      std::uint8_t head[4] = {};
      in.read(reinterpret_cast<char*>(head), sizeof head);
      if (in.gcount() != 4 || !has_zip_signature(head)) continue;
    }
    auto bytes = read_file(path);
    if (!bytes) continue;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    files.push_back(PickedFile{Bytes(data, data + bytes->size()), path.string()});
  }
  return files;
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
    scan = co_await scan_saves_task(std::move(*picked), hint);
  } else {
    framework::FileDialogOptions options;
    options.title = "Choose save files";
    options.multiple = true;
    auto picked = co_await framework::pick_files(call.app, options);
    if (picked.empty()) co_return Json(nullptr);
    // The full path as the name keeps each file's folder as its label, so files picked
    // from one folder join one account.
    auto job = [paths = std::move(picked)] { return read_picked_files(paths); };
    auto files = co_await run_blocking(std::move(job));
    scan = co_await zip_import_task(std::move(files), hint);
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
