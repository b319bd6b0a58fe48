// The application's own start-up as a program for the start-up benchmark: the production
// registrations, context and setup on the WebKitGTK backend, printing "finished <url>" on the
// first finished load of the start page and ending at once (the line bench_startup times).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/src/shell/start_up.hpp"
#include "framework/src/core/scheme.hpp"
#include "tests/shell_smoke/observed_backend.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <empty data folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const std::map<std::string, std::string> vars = {{"XDG_DATA_HOME", (root / "data").string()},
                                                   {"XDG_STATE_HOME", (root / "state").string()},
                                                   {"HOME", root.string()}};
  velmora::shell::StartOptions options;
  auto backend = std::make_unique<velmora::shell::testing::ObservedBackend>();
  backend->on_load = [](const std::string& label, const velmora::framework::PageLoadEvent& event) {
    if (label != "main" || event.kind != velmora::framework::PageLoadKind::finished) return;
    std::printf("finished %s\n", event.url.c_str());
    std::fflush(stdout);
    // With VELMORA_BENCH_HOLD the harness reads this process's memory first; it closes our
    // standard input when done.
    if (std::getenv("VELMORA_BENCH_HOLD")) {
      while (std::getchar() != EOF) {
      }
    }
    std::_Exit(0);
  };
  options.backend = std::move(backend);
  options.args = {argv[0]};
  options.cwd = root;
  options.system_integration = false;  // as the reference programs: no desktop registration
  options.env = [vars](std::string_view name) -> std::optional<std::string> {
    auto found = vars.find(std::string(name));
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
  auto app = velmora::shell::start_app(std::move(options));
  if (!app) {
    std::fprintf(stderr, "velmora failed to start: %s\n", app.error().c_str());
    return 1;
  }
  return app->run();
}
