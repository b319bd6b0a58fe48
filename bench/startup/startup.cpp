// Start-up to the first finished page load: the demo application on the framework against a
// minimal WebKitGTK program that loads the same page, measured in the same run. Each sample
// is a fresh process, timed from spawn to its "finished" line; the programs take turns so
// that drift in the machine's load hits all of them alike. Prints medians and ratios; never
// fails on time. Run it under a display (xvfb-run when there is none).
#include <boost/asio/io_context.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/process/v2/process.hpp>
#include <boost/process/v2/stdio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace asio = boost::asio;
namespace bp = boost::process::v2;
using Clock = std::chrono::steady_clock;

namespace {

struct Program {
  const char* label;
  std::string path;
  std::vector<std::string> args;
  std::vector<double> seconds;
};

// Seconds from spawn to the first line the program prints, or none (no line in 60 s, or a
// line other than "finished ...").
std::optional<double> time_one(const Program& program) {
  asio::io_context io;
  asio::readable_pipe out(io);
  const auto started = Clock::now();
  bp::process child(io, program.path, program.args, bp::process_stdio{nullptr, out, {}});
  asio::streambuf buffer;
  std::optional<double> elapsed;
  asio::steady_timer limit(io, std::chrono::seconds(60));
  asio::async_read_until(out, buffer, '\n', [&](boost::system::error_code error, std::size_t) {
    limit.cancel();
    if (error) return;
    const std::string line(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
    if (line.rfind("finished ", 0) == 0) elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  });
  limit.async_wait([&](boost::system::error_code error) {
    if (!error) out.close();
  });
  io.run();
  boost::system::error_code ignored;
  if (child.running(ignored)) child.terminate(ignored);
  child.wait(ignored);
  return elapsed;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    std::fprintf(stderr, "no display: run as  xvfb-run -a %s\n", argv[0]);
    return 2;
  }
  const auto root = std::filesystem::temp_directory_path() / ("velmora-bench-startup-" + std::to_string(getpid()));
  std::vector<Program> programs = {
      {"minimal WebKitGTK", BENCH_MINIMAL_PROGRAM, {}, {}},
      {"minimal WebKitGTK, sandboxed", BENCH_MINIMAL_PROGRAM, {"--sandbox"}, {}},
      {"velmora demo (sandboxed)", BENCH_DEMO_PROGRAM, {}, {}},
  };
  // One unmeasured start of each warms the file cache.
  for (int round = -1; round < rounds; ++round) {
    for (auto& program : programs) {
      auto args = program.args;
      std::filesystem::path data;
      if (program.path == BENCH_DEMO_PROGRAM) {
        // A fresh data folder each time: the demo's first start creates its stores.
        data = root / std::to_string(round + 1);
        std::filesystem::create_directories(data);
        args = {data.string()};
      }
      Program run{program.label, program.path, args, {}};
      auto seconds = time_one(run);
      if (!data.empty()) std::filesystem::remove_all(data);
      if (!seconds) {
        std::fprintf(stderr, "%s: no finished load\n", program.label);
        std::filesystem::remove_all(root);
        return 1;
      }
      if (round >= 0) program.seconds.push_back(*seconds);
    }
  }
  std::filesystem::remove_all(root);

  const double bare = median(programs[0].seconds);
  const double sandboxed = median(programs[1].seconds);
  const double demo = median(programs[2].seconds);
  std::printf("start-up to first finished load, median of %d\n", rounds);
  for (const auto& program : programs) std::printf("  %-30s %.3f s\n", program.label, median(program.seconds));
  std::printf("ratio demo / minimal sandboxed (same engine settings): %.2f (aim <= 1.2)\n", demo / sandboxed);
  std::printf("ratio demo / minimal unsandboxed:                      %.2f\n", demo / bare);
  return 0;
}
