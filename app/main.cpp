// The program `velmora`: the desktop companion on the WebKitGTK backend.
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "app/src/shell/start_up.hpp"
#include "framework/src/gtk/gtk_backend.hpp"

int main(int argc, char** argv) {
  velmora::shell::StartOptions options;
  options.args.assign(argv, argv + argc);
  // Only the end-to-end tests start the program with "--automation" (see GtkBackendOptions).
  options.backend = std::make_unique<velmora::framework::GtkBackend>(
      velmora::framework::backend_options_from_args(std::span<const std::string>(options.args).subspan(1)));
  std::error_code ignored;
  options.cwd = std::filesystem::current_path(ignored);
  return velmora::shell::run(std::move(options));
}
