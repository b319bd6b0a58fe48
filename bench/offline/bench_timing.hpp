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

/// The wall times of each body over `rounds` rounds in which the bodies take turns, so a load
/// that comes and goes on the machine meets all of them alike: one list per body.
inline std::vector<std::vector<double>> seconds_in_turns(int rounds,
                                                         const std::vector<std::function<void()>>& bodies) {
  std::vector<std::vector<double>> times(bodies.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < bodies.size(); ++i) times[i].push_back(seconds(bodies[i]));
  }
  return times;
}

/// The best wall time of each body over `rounds` rounds in which the bodies take turns.
inline std::vector<double> best_seconds_in_turns(int rounds, const std::vector<std::function<void()>>& bodies) {
  std::vector<double> best;
  for (const auto& times : seconds_in_turns(rounds, bodies)) best.push_back(*std::min_element(times.begin(), times.end()));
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
