#pragma once
// Where the application keeps its files on Linux. Every function takes its environment as a
// parameter so tests can point it at a temporary folder.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace velmora::framework {

/// Reads one environment variable; none when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
/// The process environment.
EnvLookup process_environment();

/// `$XDG_DATA_HOME` (when set to an absolute path) or `$HOME/.local/share`, joined with
/// `identifier`. Error "data folder unknown: neither XDG_DATA_HOME nor HOME is set".
Result<std::filesystem::path> resolve_data_dir(std::string_view identifier, const EnvLookup& env);

/// Where the web engine keeps its own website data (cookies, storage, caches): beside, not
/// inside, the data folder, whose contents belong to the application:
/// `$XDG_STATE_HOME` or `$HOME/.local/state`, joined with `identifier` and "webview".
Result<std::filesystem::path> resolve_web_data_dir(std::string_view identifier, const EnvLookup& env);

/// The folder of the running program file (`dirname(readlink("/proc/self/exe"))`); the
/// error's display text when it cannot be read.
Result<std::filesystem::path> resolve_resource_dir();

}  // namespace velmora::framework
