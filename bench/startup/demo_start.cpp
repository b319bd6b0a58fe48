// The demo application as a program of its own: it prints "finished <url>" on the first
// finished main-frame load and ends at once. bench_startup times it from spawn to that line.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/gtk_smoke/demo_app.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <empty data folder>\n", argv[0]);
    return 2;
  }
  velmora::testing::DemoOptions options;
  options.root = std::filesystem::path(argv[1]);
  options.on_page_load = [](const velmora::framework::WebViewRef&, const velmora::framework::PageLoadEvent& event) {
    if (event.kind != velmora::framework::PageLoadKind::finished) return;
    std::printf("finished %s\n", event.url.c_str());
    std::fflush(stdout);
    // With VELMORA_BENCH_HOLD the harness reads this process's memory first; it closes our
    // standard input when done.
    if (std::getenv("VELMORA_BENCH_HOLD")) {
      while (std::getchar() != EOF) {
      }
    }
    _exit(0);  // no teardown: the measurement ends here
  };
  auto app = velmora::testing::build_demo(std::move(options));
  if (!app) {
    std::fprintf(stderr, "velmora demo failed to start: %s\n", app.error().c_str());
    return 1;
  }
  return app->run();
}
