// Start-up to the first finished page load: the demo application on the framework and the
// application itself against a minimal WebKitGTK program that loads a page from a custom
// scheme, measured in the same run. Each sample is a fresh process, timed from spawn to its
// "finished" line; the programs take turns so that drift in the machine's load hits all of
// them alike. One more start of each, held after its line (VELMORA_BENCH_HOLD), gives the
// resident memory of the program and of the web and network processes it started. Prints
// medians, ratios and memory; never fails on time. Run it under a display (xvfb-run when
// there is none).
#include <boost/asio/io_context.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/writable_pipe.hpp>
#include <boost/process/v2/process.hpp>
#include <boost/process/v2/stdio.hpp>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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
  bool needs_data_folder = false;
};

/// Resident and proportional set sizes in KiB.
struct Memory {
  long rss = 0;
  long pss = 0;
  Memory& operator+=(const Memory& other) {
    rss += other.rss;
    pss += other.pss;
    return *this;
  }
};

/// A process and its descendants by kind: "ui" (the program), "web", "network", "other".
using MemoryByKind = std::map<std::string, Memory>;

long kib_field(const std::filesystem::path& file, std::string_view field) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + field.size());
  }
  return 0;
}

Memory memory_of(int pid) {
  const auto dir = std::filesystem::path("/proc") / std::to_string(pid);
  return {kib_field(dir / "status", "VmRSS:"), kib_field(dir / "smaps_rollup", "Pss:")};
}

/// pid to parent pid for every process now.
std::map<int, int> parents() {
  std::map<int, int> out;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    // "pid (comm) state ppid ...": the command may hold blanks and parentheses.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2) out[std::stoi(name)] = ppid;
  }
  return out;
}

std::string kind_of(int pid) {
  std::ifstream in(std::filesystem::path("/proc") / std::to_string(pid) / "comm");
  std::string comm;
  std::getline(in, comm);
  if (comm.rfind("WebKitWebProces", 0) == 0) return "web";
  if (comm.rfind("WebKitNetworkPr", 0) == 0) return "network";
  return "other";  // the sandbox's bwrap and xdg-dbus-proxy helpers
}

MemoryByKind memory_tree(int root) {
  MemoryByKind out;
  out["ui"] = memory_of(root);
  const auto parent = parents();
  std::vector<int> frontier = {root};
  while (!frontier.empty()) {
    const int at = frontier.back();
    frontier.pop_back();
    for (const auto& [pid, ppid] : parent) {
      if (ppid != at) continue;
      out[kind_of(pid)] += memory_of(pid);
      frontier.push_back(pid);
    }
  }
  return out;
}

struct Run {
  std::optional<double> seconds;      // from spawn to the "finished" line
  std::optional<MemoryByKind> memory;  // read at that line, when held
};

// Runs the program once until its first line (none in 60 s, or a line other than
// "finished ...", gives neither value). Held, it stays after its line until its standard
// input closes, and its process tree's memory is read first.
Run run_once(const Program& program, bool hold) {
  asio::io_context io;
  asio::readable_pipe out(io);
  asio::writable_pipe in(io);
  // The child inherits the switch from this process's environment.
  if (hold) {
    ::setenv("VELMORA_BENCH_HOLD", "1", 1);
  } else {
    ::unsetenv("VELMORA_BENCH_HOLD");
  }
  const auto started = Clock::now();
  bp::process child(io, program.path, program.args, bp::process_stdio{in, out, {}});
  asio::streambuf buffer;
  Run run;
  asio::steady_timer limit(io, std::chrono::seconds(60));
  asio::async_read_until(out, buffer, '\n', [&](boost::system::error_code error, std::size_t) {
    const auto now = Clock::now();
    limit.cancel();
    const std::string line(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
    if (!error && line.rfind("finished ", 0) == 0) {
      run.seconds = std::chrono::duration<double>(now - started).count();
      if (hold) run.memory = memory_tree(child.id());
    }
    in.close();  // a held program ends once its standard input closes
  });
  limit.async_wait([&](boost::system::error_code error) {
    if (!error) out.close();
  });
  io.run();
  boost::system::error_code ignored;
  if (child.running(ignored)) child.terminate(ignored);
  child.wait(ignored);
  return run;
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
      {"velmora demo (sandboxed)", BENCH_DEMO_PROGRAM, {}, {}, true},
      {"velmora (sandboxed)", BENCH_APP_PROGRAM, {}, {}, true},
  };
  // One unmeasured start of each warms the file cache.
  for (int round = -1; round < rounds; ++round) {
    for (auto& program : programs) {
      auto args = program.args;
      std::filesystem::path data;
      if (program.needs_data_folder) {
        // A fresh data folder each time: the first start creates the stores.
        data = root / std::to_string(round + 1);
        std::filesystem::create_directories(data);
        args = {data.string()};
      }
      Program run{program.label, program.path, args, {}};
      auto seconds = run_once(run, false).seconds;
      if (!data.empty()) std::filesystem::remove_all(data);
      if (!seconds) {
        std::fprintf(stderr, "%s: no finished load\n", program.label);
        std::filesystem::remove_all(root);
        return 1;
      }
      if (round >= 0) program.seconds.push_back(*seconds);
    }
  }

  std::vector<MemoryByKind> memory;
  for (const auto& program : programs) {
    Program run = program;
    const auto data = root / "memory";
    if (program.needs_data_folder) {
      std::filesystem::create_directories(data);
      run.args = {data.string()};
    }
    auto measured = run_once(run, true).memory;
    std::filesystem::remove_all(data);
    if (!measured) {
      std::fprintf(stderr, "%s: no finished load for the memory reading\n", program.label);
      std::filesystem::remove_all(root);
      return 1;
    }
    memory.push_back(std::move(*measured));
  }
  std::filesystem::remove_all(root);

  const double bare = median(programs[0].seconds);
  const double sandboxed = median(programs[1].seconds);
  const double demo = median(programs[2].seconds);
  const double app = median(programs[3].seconds);
  std::printf("start-up to first finished load, median of %d\n", rounds);
  for (const auto& program : programs) std::printf("  %-30s %.3f s\n", program.label, median(program.seconds));
  std::printf("ratio velmora / minimal sandboxed (same engine settings): %.2f (aim <= 1.2)\n", app / sandboxed);
  std::printf("ratio velmora / minimal unsandboxed:                      %.2f\n", app / bare);
  std::printf("ratio demo / minimal sandboxed:                           %.2f\n", demo / sandboxed);
  std::printf("ratio demo / minimal unsandboxed:                         %.2f\n", demo / bare);

  std::printf("memory at the first finished load, MiB (resident / proportional)\n");
  std::printf("  %-30s %15s %15s %15s %15s\n", "", "program", "web process", "program+web", "network");
  for (std::size_t at = 0; at < programs.size(); ++at) {
    MemoryByKind& m = memory[at];
    Memory both = m["ui"];
    both += m["web"];
    const auto cell = [](const Memory& value) {
      char text[32];
      std::snprintf(text, sizeof text, "%.0f / %.0f", value.rss / 1024.0, value.pss / 1024.0);
      return std::string(text);
    };
    std::printf("  %-30s %15s %15s %15s %15s\n", programs[at].label, cell(m["ui"]).c_str(), cell(m["web"]).c_str(),
                cell(both).c_str(), cell(m["network"]).c_str());
  }
  const auto resident = [&](std::size_t at) { return double(memory[at]["ui"].rss + memory[at]["web"].rss); };
  std::printf("ratio velmora / minimal sandboxed, program+web resident: %.2f\n", resident(3) / resident(1));
  return 0;
}
