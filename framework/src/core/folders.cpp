/*
 * Works out the per-user folders from environment values and the program's folder from /proc. The
 * two per-user resolvers try an XDG variable first, then HOME, both through `absolute_var`; they
 * only build paths and create nothing on disk.
 */
#include "framework/src/core/folders.hpp"

#include <cstdlib>
#include <system_error>

#include "base/files.hpp"

namespace velmora::framework {
namespace {

std::optional<std::filesystem::path> absolute_var(const EnvLookup& env, std::string_view name) {
  auto value = env(name);
  if (!value || value->empty()) return std::nullopt;
  std::filesystem::path path(*value);
  if (!path.is_absolute()) return std::nullopt;  // the base-directory rules ignore relative values
  return path;
}

}  // namespace

EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // The view need not be null-terminated, which getenv requires, hence the temporary string.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

Result<std::filesystem::path> resolve_data_dir(std::string_view identifier, const EnvLookup& env) {
  // With XDG_DATA_HOME=/data and identifier `app` this gives /data/app. With XDG_DATA_HOME=data, a
  // relative value, and HOME=/home/u it gives /home/u/.local/share/app.
  if (auto base = absolute_var(env, "XDG_DATA_HOME")) return *base / std::string(identifier);
  if (auto home = absolute_var(env, "HOME")) return *home / ".local" / "share" / std::string(identifier);
  return fail("data folder unknown: neither XDG_DATA_HOME nor HOME is set");
}

Result<std::filesystem::path> resolve_web_data_dir(std::string_view identifier, const EnvLookup& env) {
  if (auto base = absolute_var(env, "XDG_STATE_HOME")) return *base / std::string(identifier) / "webview";
  if (auto home = absolute_var(env, "HOME")) return *home / ".local" / "state" / std::string(identifier) / "webview";
  return fail("state folder unknown: neither XDG_STATE_HOME nor HOME is set");
}

Result<std::filesystem::path> resolve_resource_dir() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail(io_error_to_string(error));
  return exe.parent_path();
}

}  // namespace velmora::framework
