// The import page's phone and backup methods: iPhone backups on this computer, Android
// phones through the debug bridge tool, and the product's device plugin. Every read ends in
// the save import, which stores the accounts found and raises the accounts event in the
// calling web view. Folder pickers run on the main thread; backup work on the blocking pool.
#include "app/src/bridge/device_methods.hpp"

#include <exception>
#include <filesystem>
#include <string>
#include <utility>

#include "app/src/bridge/bridge_args.hpp"
#include "app/src/bridge/bridge_env.hpp"
#include "app/src/bridge/dispatch_table.hpp"
#include "app/src/bridge/page_events.hpp"
#include "core/src/adb/adb_operations.hpp"
#include "core/src/backup/backup_discovery.hpp"
#include "core/src/backup/backup_read.hpp"
#include "framework/src/services/dialogs.hpp"

namespace velmora::bridge {

Device& device_state(const framework::App& app) { return app.state<Device>(); }

AdbSearch adb_search(const framework::App& app) {
  AdbSearch search;
  if (auto resources = app.resource_dir()) search.resource_folder = std::move(*resources);
  if (const auto& lookup = app.config().env) {
    search.env = [lookup](const char* name) { return lookup(name); };
  }
  return search;
}

namespace {

std::string text_member(const Json& object, std::string_view key) {
  const Json* member = object.find(key);
  const std::string* text = member != nullptr ? member->if_string() : nullptr;
  return text != nullptr ? *text : std::string();
}

}  // namespace

std::optional<GrantedRead> granted_read_from_json(const Json& reply) {
  const Json* id = reply.find("id");
  const Json* files = reply.find("files");
  if (id == nullptr || !id->is_string() || files == nullptr || !files->is_array()) return std::nullopt;
  GrantedRead read{id->as_string(), {}};
  for (const Json& entry : files->as_array()) {
    const Json* uri = entry.find("uri");
    if (uri == nullptr || !uri->is_string()) continue;
    const Json* modified = entry.find("modified");
    read.files.push_back(GrantedFile{text_member(entry, "path"), text_member(entry, "name"),
                                     text_member(entry, "packageId"), uri->as_string(),
                                     modified != nullptr ? modified->if_i64().value_or(0) : 0});
  }
  return read;
}

std::vector<std::string> granted_folders_from_json(const Json& reply) {
  std::vector<std::string> folders;
  const Json* list = reply.find("folders");
  if (list == nullptr || !list->is_array()) return folders;
  for (const Json& entry : list->as_array()) {
    if (const std::string* text = entry.if_string()) {
      folders.push_back(*text);
    } else if (const Json* uri = entry.find("uri"); uri != nullptr && uri->is_string()) {
      folders.push_back(uri->as_string());
    }
  }
  return folders;
}

namespace {

/// The save import of a read made for `call`: the application's account store, and the
/// accounts event in the web view that asked.
SaveImportTarget import_target(const BridgeCall& call) {
  return SaveImportTarget{*call.env->accounts, [webview = call.webview] { notify_accounts_changed(webview); }};
}

Task<Result<Json>> import_scan(const BridgeCall& call, ScanResult scan) {
  auto store = call.env->accounts;
  auto job = [store, scan = std::move(scan), webview = call.webview]() mutable {
    return import_saves(*store, std::move(scan), [&webview] { notify_accounts_changed(webview); });
  };
  co_return co_await run_blocking(std::move(job));
}

// iPhone backups

Task<Result<Json>> ios_backups(const BridgeCall& call) {
  std::vector<std::filesystem::path> roots;
  if (arg_bool(call.args, "pick").value_or(false)) {
    framework::FileDialogOptions options;
    options.title = "Choose the folder with the iPhone backups";
    auto picked = co_await framework::pick_folder(call.app, options);
    if (!picked) co_return Json(nullptr);
    roots.push_back(std::move(*picked));
  } else {
    roots = ios_backup_roots();
  }
  std::vector<IosBackupSummary> found;
  try {
    found = co_await list_ios_backups_task(std::move(roots));
  } catch (const std::exception& error) {
    co_return fail(error.what());
  }
  JsonArray reply;
  for (const auto& summary : found) reply.push_back(backup_summary_json(summary));
  co_return Json(std::move(reply));
}

Task<Result<Json>> ios_backup_read(const BridgeCall& call) {
  auto path = require_str(call.args, "path");
  if (!path) co_return fail(path.error());
  auto scan = co_await read_ios_backup_task(std::filesystem::path(*path), arg_str(call.args, "password"));
  if (!scan) co_return fail(std::string(backup_read_error_code(scan.error())));
  co_return co_await import_scan(call, std::move(*scan));
}

// Android phones. The tool is looked for first, so a computer without it answers
// "adb_missing" whatever the arguments.

Result<AdbTool> adb_tool(const BridgeCall& call) {
  auto path = find_adb(adb_search(call.app));
  if (!path) return fail(path.error());
  return AdbTool{std::move(*path), call.env->clock};
}

Task<Result<Json>> adb_devices(const BridgeCall& call) {
  auto tool = adb_tool(call);
  if (!tool) co_return fail(tool.error());
  co_return co_await list_adb_devices(*tool);
}

Task<Result<Json>> adb_read(const BridgeCall& call) {
  auto tool = adb_tool(call);
  if (!tool) co_return fail(tool.error());
  auto serial = require_str(call.args, "serial");
  if (!serial) co_return fail(serial.error());
  co_return co_await read_adb_saves(*tool, std::move(*serial), arg_release(call.args), import_target(call));
}

Task<Result<Json>> adb_pair(const BridgeCall& call) {
  auto tool = adb_tool(call);
  if (!tool) co_return fail(tool.error());
  auto address = require_str(call.args, "address");
  if (!address) co_return fail(address.error());
  auto code = require_str(call.args, "code");
  if (!code) co_return fail(code.error());
  co_return co_await pair_adb_device(*tool, std::move(*address), std::move(*code));
}

Task<Result<Json>> adb_connect(const BridgeCall& call) {
  auto tool = adb_tool(call);
  if (!tool) co_return fail(tool.error());
  auto address = require_str(call.args, "address");
  if (!address) co_return fail(address.error());
  co_return co_await connect_adb_device(*tool, std::move(*address));
}

// The device plugin

Task<Result<Json>> plugin_command(const BridgeCall& call, std::string command, Json payload) {
  (void)device_state(call.app);
  co_return co_await device_plugin_call(std::move(command), std::move(payload));
}

Json package_payload(std::string_view package_id) {
  JsonObject payload;
  payload.set("packageId", package_id);
  return Json(std::move(payload));
}

/// A method that is the plugin command of the same meaning with an empty payload.
BridgeMethod plain_command(std::string command) {
  return [command = std::move(command)](const BridgeCall& call) -> Task<Result<Json>> {
    co_return co_await plugin_command(call, command, Json::object());
  };
}

/// Imports the reads that were granted; when reads were asked for and none was granted,
/// the last refusal is the reply, since there is nothing to import.
Task<Result<Json>> import_granted(const BridgeCall& call, std::vector<GrantedRead> reads, bool asked,
                                  std::optional<std::string> refusal) {
  if (asked && reads.empty() && refusal) co_return fail(std::move(*refusal));
  co_return co_await read_via_device_plugin(import_target(call), std::move(reads));
}

/// Sends `command` with `payload` and adds a granted read to `reads`; the refusal otherwise.
Task<std::optional<std::string>> request_read(const BridgeCall& call, std::string command, Json payload,
                                              std::vector<GrantedRead>& reads) {
  auto reply = co_await plugin_command(call, std::move(command), std::move(payload));
  if (!reply) co_return reply.error();
  auto read = granted_read_from_json(*reply);
  if (!read) co_return std::string("unsupported");
  reads.push_back(std::move(*read));
  co_return std::nullopt;
}

Task<Result<Json>> shizuku_read(const BridgeCall& call) {
  const std::optional<Release> release = arg_release(call.args);
  std::vector<GrantedRead> reads;
  std::optional<std::string> refusal;
  for (const ReleaseRow& row : kReleases) {
    if (release && row.release != *release) continue;
    if (auto refused = co_await request_read(call, "shizukuRead", package_payload(row.package_id), reads)) refusal = refused;
  }
  co_return co_await import_granted(call, std::move(reads), true, std::move(refusal));
}

Task<Result<Json>> game_folder(const BridgeCall& call) {
  std::vector<std::string> folders;
  if (auto release = arg_release(call.args)) {
    auto granted = co_await plugin_command(call, "grantGameFolder", package_payload(release_package_id(*release)));
    if (!granted) co_return fail(granted.error());
    const Json* uri = granted->find("uri");
    if (uri == nullptr || !uri->is_string()) co_return fail("unsupported");
    folders.push_back(uri->as_string());
  } else {
    auto granted = co_await plugin_command(call, "grantedFolders", Json::object());
    if (!granted) co_return fail(granted.error());
    folders = granted_folders_from_json(*granted);
  }
  std::vector<GrantedRead> reads;
  std::optional<std::string> refusal;
  for (const auto& folder : folders) {
    JsonObject payload;
    payload.set("uri", folder);
    if (auto refused = co_await request_read(call, "readFolder", Json(std::move(payload)), reads)) refusal = refused;
  }
  co_return co_await import_granted(call, std::move(reads), !folders.empty(), std::move(refusal));
}

}  // namespace

void add_device_methods(MethodTable& table) {
  table.emplace("iosBackups", ios_backups);
  table.emplace("iosBackupRead", ios_backup_read);
  table.emplace("adbDevices", adb_devices);
  table.emplace("adbRead", adb_read);
  table.emplace("adbPair", adb_pair);
  table.emplace("adbConnect", adb_connect);
  table.emplace("deviceStatus", plain_command("shizukuStatus"));
  table.emplace("shizukuRequest", plain_command("shizukuRequest"));
  table.emplace("openShizuku", plain_command("openShizuku"));
  table.emplace("shizukuRead", shizuku_read);
  table.emplace("gameFolder", game_folder);
}

}  // namespace velmora::bridge
