#pragma once
// A fake Android debug bridge tool: a shell script that answers each argument list with the
// output, error output and exit code a test scripted for it, and logs every call.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace velmora::testing {

class FakeAdb {
 public:
  /// Writes the script as `folder`/adb.
  explicit FakeAdb(std::filesystem::path folder);

  /// `args` prints `out` (and `err` to standard error) and exits with `code`. Arguments
  /// nobody scripted print "unknown command" to standard error and exit with 1.
  void respond(const std::vector<std::string>& args, const std::string& out, int code = 0,
               const std::string& err = "") const;
  /// `args` never ends by itself; the script records its process id first (`sleeper_pid`).
  void hang(const std::vector<std::string>& args) const;
  [[nodiscard]] std::filesystem::path sleeper_pid_file() const { return folder_ / "sleeper.pid"; }
  /// Every call so far, its arguments joined by single spaces.
  [[nodiscard]] std::vector<std::string> calls() const;

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

 private:
  [[nodiscard]] std::filesystem::path key_path(const std::vector<std::string>& args, const char* suffix) const;
  std::filesystem::path folder_;
  std::filesystem::path path_;
};

}  // namespace velmora::testing
