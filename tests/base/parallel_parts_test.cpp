#include "base/parallel_parts.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace velmora {
namespace {

TEST(ParallelParts, EveryPartRunsOnceWhateverTheThreads) {
  for (const unsigned threads : {0u, 1u, 3u, 16u}) {
    std::vector<std::atomic<int>> runs(1000);
    run_in_parts(runs.size(), threads, [&](std::size_t i) { ++runs[i]; });
    for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << "part " << i << ", " << threads;
  }
}

TEST(ParallelParts, TheFirstFailureReachesTheCallerAndStopsNewParts) {
  std::atomic<int> started{0};
  EXPECT_THROW(run_in_parts(10000, 4,
                            [&](std::size_t i) {
                              ++started;
                              if (i == 3) throw std::runtime_error("part 3");
                            }),
               std::runtime_error);
  EXPECT_LT(started.load(), 10000);

  // The helpers are free again afterwards.
  std::atomic<int> after{0};
  run_in_parts(100, 4, [&](std::size_t) { ++after; });
  EXPECT_EQ(after.load(), 100);
}

TEST(ParallelParts, APartMayRunPartsOfItsOwn) {
  // Every helper may be inside an outer part; the inner calls still end, done by their callers.
  std::atomic<int> inner{0};
  run_in_parts(32, 16, [&](std::size_t) { run_in_parts(50, 16, [&](std::size_t) { ++inner; }); });
  EXPECT_EQ(inner.load(), 32 * 50);
}

}  // namespace
}  // namespace velmora
