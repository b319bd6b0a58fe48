#pragma once
// One run of the Android debug bridge tool as a child process: started with posix_spawn from
// an argument vector (never through a shell), standard input from /dev/null, in a process
// group of its own so that a time-out or a dropped operation kills everything it started.
#include <boost/asio/any_io_executor.hpp>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/runtime.hpp"

namespace velmora {

class AdbChild {
 public:
  /// Starts `tool` with `args` (the program name is added in front). Standard output is
  /// always captured; standard error only when `capture_stderr`, else it goes to /dev/null.
  /// Error: the system's error text of the failed start.
  static Result<AdbChild> start(const asio::any_io_executor& executor, const std::filesystem::path& tool,
                                const std::vector<std::string>& args, bool capture_stderr);

  AdbChild(AdbChild&&) noexcept;
  AdbChild& operator=(AdbChild&&) noexcept;
  /// A child that has not been waited for is killed with its whole group, then reaped.
  ~AdbChild();

  /// Standard output to its end, at most `limit` bytes (reading stops once `limit` is
  /// reached). Error: the read's error text. Cancellable.
  Task<Result<std::string>> read_stdout(std::size_t limit);
  /// Standard error to its end (empty when not captured).
  Task<Result<std::string>> read_stderr(std::size_t limit);
  /// Waits for the exit; gives the exit code (-1 when a signal ended it). Cancellable.
  Task<Result<int>> wait();

 private:
  struct Impl;
  explicit AdbChild(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora
