#pragma once
// The WebKitGTK 4.1 / GTK 3 backend. This header names no GTK or WebKit type, so the
// application can create the backend without the toolkit's include paths; everything that
// touches the toolkit lives in this folder's .cpp files.
//
// One `WebKitWebContext` (with its own persistent website data manager) serves every
// window. The web process runs sandboxed and developer tools stay off. The contract this
// implements is `Backend` (framework/src/core/backend.hpp, framework/README.md).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/src/core/backend.hpp"

namespace velmora::framework {

/// Pixels of a window as the display shows them: `width * height` RGBA quadruplets, rows
/// top to bottom.
struct WindowImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

/// For the end-to-end tests, which drive the program through WebKit's WebDriver.
struct GtkBackendOptions {
  /// The web context accepts the driver's sessions and every web view is controlled by
  /// automation (framework/src/gtk/automation.hpp). Off: no process can drive the program.
  bool automation = false;
  /// With `automation` only: the file, folder, save and message dialogs answer from this
  /// file instead of showing themselves (framework/src/gtk/answered_dialogs.hpp).
  std::optional<std::filesystem::path> dialog_answers;
};

/// The options a program's arguments ask for: "--automation" turns automation on, and with
/// it "--dialog-answers=FILE" names the dialogs' answers. Without "--automation" both are
/// ignored. Other arguments are left to the program.
GtkBackendOptions backend_options_from_args(std::span<const std::string> args);

class GtkBackend final : public Backend {
 public:
  /// Main thread (the thread that will call `start` and `run`).
  explicit GtkBackend(GtkBackendOptions options = {});
  /// Destroys the windows without reporting them closed, then the web context.
  ~GtkBackend() override;
  GtkBackend(const GtkBackend&) = delete;
  GtkBackend& operator=(const GtkBackend&) = delete;

  Result<void> start(BackendHost& host, const BackendStart& start) override;
  int run() override;
  void quit(int code) override;
  void post_main(std::function<void()> job) override;
  [[nodiscard]] bool on_main_thread() const override;

  Result<void> create_window(const WindowSpec& spec) override;
  Result<std::string> current_url(std::string_view label) override;
  Result<void> navigate(std::string_view label, std::string_view url) override;
  Result<void> eval_script(std::string_view label, std::string_view script) override;
  Result<void> focus(std::string_view label, std::string_view activation_token) override;
  Result<void> unminimize(std::string_view label) override;
  Result<void> set_fullscreen(std::string_view label, bool fullscreen) override;

  void list_cookies(std::string_view label, std::string_view url,
                    std::function<void(Result<std::vector<Cookie>>)> done) override;
  void add_cookie(std::string_view label, const Cookie& cookie, std::function<void(Result<void>)> done) override;
  void delete_cookie(std::string_view label, const Cookie& cookie, std::function<void(Result<void>)> done) override;

  std::shared_ptr<Dialogs> dialogs() override;

  /// Main thread: what the display shows of the window `label`, read right after its next
  /// frame is painted (so repeated captures are paced by the frame clock). `done` runs once,
  /// on the main thread. Errors: "window_gone", "capture_failed" (not mapped yet). Used by
  /// the real-backend smoke tests to check that a page was painted.
  void capture_window(std::string_view label, std::function<void(Result<WindowImage>)> done);
  /// Main thread: the pixel widths of the window's icons, in the order set; empty when it
  /// has none of its own. Errors: "window_gone". Used by the smoke tests.
  Result<std::vector<int>> icon_widths(std::string_view label);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::framework
