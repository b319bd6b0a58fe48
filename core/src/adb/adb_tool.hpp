#pragma once
// Finding the Android debug bridge tool and running it under its time limit.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/runtime.hpp"
#include "base/timeout.hpp"

namespace velmora {

/// The tool found and the clock its runs are limited by.
struct AdbTool {
  std::filesystem::path path;
  Clock* clock = &system_clock();
};

/// Every tool run, and every save copy, ends after this long.
inline constexpr std::chrono::seconds kAdbTimeLimit{30};

/// Where `find_adb` looks: the application's resource folder (none when unknown) and the
/// environment (empty: the process environment).
struct AdbSearch {
  std::optional<std::filesystem::path> resource_folder;
  std::function<std::optional<std::string>(const char* name)> env;
};

/// The first existing regular file of: <resource folder>/tools/adb/adb, every "PATH" entry
/// joined with "adb", "ANDROID_HOME"/platform-tools/adb, "ANDROID_SDK_ROOT"/platform-tools/adb,
/// "HOME"/Android/Sdk/platform-tools/adb. Empty "PATH" entries are passed over: they would
/// name the current folder, which is nothing the user chose. Error: "adb_missing".
Result<std::filesystem::path> find_adb(const AdbSearch& search);

/// One tool run's outcome; texts decoded from UTF-8 with invalid sequences replaced.
struct AdbOutput {
  std::string stdout;
  std::string stderr;
  bool success = false;  // exit code 0
};

/// `op` under the tool's time limit counted from now; none when the time ran out first (the
/// operation is dropped, which kills its child).
template <class T>
Task<std::optional<T>> with_adb_timeout(const AdbTool& tool, Task<T> op) {
  co_return co_await with_timeout(std::move(op), kAdbTimeLimit, *tool.clock);
}

/// Runs the tool with `args`, reading both outputs and waiting for the exit at once.
/// Errors: the system's text of a failed start or read, "connection timed out".
Task<Result<AdbOutput>> run_adb(const AdbTool& tool, std::vector<std::string> args);

/// `run_adb` with "-s", serial, "shell", command: the command's output; a failed command
/// gives "adb_access_denied" when its error output mentions "permission denied" (any case),
/// else the empty text. Other errors as `run_adb`.
Task<Result<std::string>> adb_shell(const AdbTool& tool, std::string serial, std::string command);

/// Copies one file of the phone: "-s", serial, "exec-out", "cat " + quoted path, under the
/// time limit. Errors: start and read failures, "connection timed out", "save file exceeds
/// the size limit" (more than 16,777,216 bytes), "read save" (non-zero exit).
Task<Result<std::string>> adb_copy_file(const AdbTool& tool, std::string serial, std::string phone_path);

}  // namespace velmora
