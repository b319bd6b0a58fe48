#pragma once
// Opening links and files with the system's handler, and revealing a file in its folder.
#include <filesystem>
#include <memory>
#include <string>

#include "base/error.hpp"

namespace velmora::framework {

class App;

/// Blocking calls: run them on the blocking pool (`spawn_open_url` does).
class Opener {
 public:
  virtual ~Opener() = default;
  /// Opens a URL or a file path with the system's default handler, naming no application.
  virtual Result<void> open(const std::string& target) = 0;
  /// Shows `file` selected in the file manager; falls back to opening its folder.
  virtual Result<void> reveal(const std::filesystem::path& file) = 0;
};

/// The Linux opener: `xdg-open TARGET` started with posix_spawn (no shell; standard input
/// from /dev/null; its own process group) and reaped. Reveal asks
/// org.freedesktop.FileManager1.ShowItems over the session bus (through `gdbus`) and falls
/// back to opening the folder. Errors: "open_failed" (the program could not be started or
/// exited non-zero), "reveal_failed".
std::shared_ptr<Opener> make_system_opener();

/// Runs `app`'s opener on `target` on the blocking pool and returns at once; the result is
/// ignored. Any thread.
void spawn_open_url(const App& app, std::string target);

}  // namespace velmora::framework
