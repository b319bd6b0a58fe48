#include "core/src/adb/adb_operations.hpp"

#include <algorithm>
#include <limits>

#include "core/src/adb/adb_text.hpp"
#include "core/src/saves/save_decoder.hpp"

namespace velmora {

namespace {

std::optional<UtcTime> from_epoch_seconds(std::optional<std::int64_t> seconds) {
  if (!seconds) return std::nullopt;
  // Out of the millisecond range: no time rather than a wrapped one.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000;
  if (*seconds > kLimit || *seconds < -kLimit) return std::nullopt;
  return UtcTime(std::chrono::milliseconds(*seconds * 1000));
}

Task<Result<bool>> run_and_check(const AdbTool& tool, std::vector<std::string> args, std::string_view marker) {
  auto output = co_await run_adb(tool, std::move(args));
  if (!output) co_return fail(output.error());
  co_return output->success && output->stdout.find(marker) != std::string::npos;
}

// One save folder: every file listed in it that the phone reports with a usable size.
Task<Result<void>> read_save_folder(const AdbTool& tool, const std::string& serial, std::string_view package_id,
                                    Release release, std::string_view folder, std::string_view name,
                                    ScanResult& scan) {
  const std::string folder_path = std::string(folder) + "/" + std::string(name);
  auto listing = co_await adb_shell(tool, serial, "ls -1p " + shell_quote(folder_path));
  if (!listing) co_return fail(listing.error());
  for (const auto file : output_lines(*listing)) {
    if (file.empty() || file.ends_with('/')) continue;
    const std::string file_path = folder_path + "/" + std::string(file);
    auto stat_output = co_await adb_shell(tool, serial, "stat -c \"%s %Y\" " + shell_quote(file_path));
    if (!stat_output) co_return fail(stat_output.error());
    const auto stat = parse_file_stat(*stat_output);
    if (!stat) continue;
    auto bytes = co_await adb_copy_file(tool, serial, file_path);
    if (!bytes) continue;
    const std::string label = std::string(package_id) + "/" + std::string(name);
    const SaveSource source{label + "/" + std::string(file), label, from_epoch_seconds(stat->modified_seconds),
                            release};
    decode_game_save(scan, as_bytes(*bytes), source);
  }
  co_return Result<void>();
}

}  // namespace

Task<Result<std::vector<Release>>> list_game_releases(const AdbTool& tool, std::string serial) {
  auto output = co_await adb_shell(tool, std::move(serial), "pm list packages");
  if (!output) co_return fail(output.error());
  const auto packages = parse_package_list(*output);
  std::vector<Release> installed;
  for (const auto& row : kReleases) {
    if (std::find(packages.begin(), packages.end(), row.package_id) != packages.end()) {
      installed.push_back(row.release);
    }
  }
  co_return installed;
}

Task<Result<Json>> list_adb_devices(const AdbTool& tool) {
  std::vector<std::string> args{"devices", "-l"};
  auto output = co_await run_adb(tool, std::move(args));
  if (!output) co_return fail(output.error());
  if (!output->success) co_return fail("adb devices failed");
  JsonArray reply;
  for (const auto& device : parse_adb_devices(output_lines(output->stdout))) {
    JsonArray releases;
    if (device.state == "device") {
      if (auto installed = co_await list_game_releases(tool, device.serial)) {
        for (const auto release : *installed) releases.emplace_back(release_package_id(release));
      }
    }
    JsonObject entry;
    entry.set("serial", device.serial);
    entry.set("state", device.state);
    entry.set("model", device.model ? Json(*device.model) : Json());
    entry.set("releases", Json(std::move(releases)));
    reply.emplace_back(std::move(entry));
  }
  co_return Json(std::move(reply));
}

Task<Result<Json>> pair_adb_device(const AdbTool& tool, std::string address, std::string code) {
  std::vector<std::string> args{"pair", std::move(address), std::move(code)};
  auto paired = co_await run_and_check(tool, std::move(args), "Successfully");
  if (!paired) co_return fail(paired.error());
  co_return Json(*paired);
}

Task<Result<Json>> connect_adb_device(const AdbTool& tool, std::string address) {
  std::vector<std::string> args{"connect", std::move(address)};
  auto connected = co_await run_and_check(tool, std::move(args), "connected");
  if (!connected) co_return fail(connected.error());
  co_return Json(*connected);
}

Task<Result<Json>> read_adb_saves(const AdbTool& tool, std::string serial, std::optional<Release> release,
                                  SaveImportTarget target) {
  std::vector<Release> releases;
  if (release) {
    releases.push_back(*release);
  } else {
    auto installed = co_await list_game_releases(tool, serial);
    if (!installed) co_return fail(installed.error());
    releases = std::move(*installed);
  }
  ScanResult scan = new_scan_result();
  for (const auto each : releases) {
    const auto package_id = release_package_id(each);
    const std::string folder = "/sdcard/Android/data/" + std::string(package_id) + "/files";
    auto listing = co_await adb_shell(tool, serial, "ls -1p " + shell_quote(folder));
    if (!listing) co_return fail(listing.error());
    for (const auto line : output_lines(*listing)) {
      if (!is_save_folder_line(line)) continue;
      const auto name = line.substr(0, line.size() - 1);
      auto read = co_await read_save_folder(tool, serial, package_id, each, folder, name, scan);
      if (!read) co_return fail(read.error());
    }
  }
  auto job = [store = &target.store, notify = std::move(target.notify_accounts_changed),
              scan = std::move(scan)]() mutable { return import_saves(*store, std::move(scan), notify); };
  co_return co_await run_blocking(std::move(job));
}

}  // namespace velmora
