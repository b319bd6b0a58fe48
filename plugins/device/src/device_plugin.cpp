#include "plugins/device/src/device_plugin.hpp"

#include "base/files.hpp"
#include "core/src/saves/save_decoder.hpp"

namespace velmora {

namespace {

std::optional<UtcTime> granted_time(std::int64_t modified) {
  if (modified < 1) return std::nullopt;
  return UtcTime(std::chrono::milliseconds(modified));
}

}  // namespace

Result<void> device_plugin_setup(framework::App& app) {
  // `manage` keeps the first registration, so a second setup leaves the state alone.
  app.manage(Device{});
  return {};
}

framework::Plugin device_plugin() { return framework::Plugin{std::string(kDevicePluginName), device_plugin_setup, {}}; }

Task<Result<Json>> device_plugin_call(std::string command, Json payload) {
  (void)command;
  (void)payload;
  co_return fail("unsupported");
}

Task<Result<Json>> read_via_device_plugin(SaveImportTarget target, std::vector<GrantedRead> reads) {
  ScanResult scan = new_scan_result();
  for (const auto& read : reads) {
    for (const auto& file : read.files) {
      auto job = [uri = file.uri] { return read_file(uri); };
      auto bytes = co_await run_blocking(std::move(job));
      if (!bytes) continue;
      const SaveSource source{file.path, file.name, granted_time(file.modified),
                              release_from_package_id(file.package_id)};
      decode_game_save(scan, as_bytes(*bytes), source);
    }
    JsonObject payload;
    payload.set("id", read.id);
    (void)co_await device_plugin_call("releaseRead", Json(std::move(payload)));
  }
  auto job = [store = &target.store, notify = std::move(target.notify_accounts_changed),
              scan = std::move(scan)]() mutable { return import_saves(*store, std::move(scan), notify); };
  co_return co_await run_blocking(std::move(job));
}

}  // namespace velmora
