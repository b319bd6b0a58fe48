#pragma once
// The product's device plugin "velmora-device". On this platform it has no native side: it
// registers an empty state, and every command fails with "unsupported".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/runtime.hpp"
#include "core/src/adb/adb_operations.hpp"  // SaveImportTarget
#include "framework/src/core/app.hpp"

namespace velmora {

inline constexpr std::string_view kDevicePluginName = "velmora-device";

/// The plugin's state; one instance in the framework's state manager.
struct Device {};

/// Registers the `Device` state unless one is registered. Main thread, during the build.
Result<void> device_plugin_setup(framework::App& app);

/// The plugin as the start-up registers it.
framework::Plugin device_plugin();

/// Sends `command` with `payload` to the plugin. Always the failure "unsupported" here.
Task<Result<Json>> device_plugin_call(std::string command, Json payload);

struct GrantedFile {
  std::string path;
  std::string name;
  std::string package_id;
  std::string uri;
  /// Milliseconds since 1970; 0 or less means no time.
  std::int64_t modified = 0;
};

struct GrantedRead {
  std::string id;
  std::vector<GrantedFile> files;
};

/// Reads every file of every grant (a file that cannot be read is skipped), gives each grant
/// back ("releaseRead", whose outcome is ignored) and imports the scan; the reply is the
/// import's.
Task<Result<Json>> read_via_device_plugin(SaveImportTarget target, std::vector<GrantedRead> reads);

}  // namespace velmora
