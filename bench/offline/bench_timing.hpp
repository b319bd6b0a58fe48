#pragma once
// Wall times of runs and the run count flag, for the offline benchmarks.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::offline::bench {

/// The wall time of one run of `body`.
inline double seconds(const std::function<void()>& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// The middle value of `times` (not empty).
inline double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

/// The best wall time of each body over `rounds` rounds in which the bodies take turns, so
/// a load that comes and goes on the machine meets all of them alike.
inline std::vector<double> best_seconds_in_turns(int rounds, const std::vector<std::function<void()>>& bodies) {
  std::vector<double> best(bodies.size(), std::numeric_limits<double>::max());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < bodies.size(); ++i) best[i] = std::min(best[i], seconds(bodies[i]));
  }
  return best;
}

/// The value of "--runs N" on the command line (at least 1), or `fallback`.
inline int runs_flag(int argc, char** argv, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) == "--runs") return std::max(1, std::atoi(argv[i + 1]));
  }
  return fallback;
}

}  // namespace velmora::offline::bench
