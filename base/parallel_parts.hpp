#pragma once
// Work cut into parts and run on helper threads beside the calling one (the JSON reader
// parses a large document this way).
//
// The helpers start on first use and stay, parked, for the life of the process, so a call
// neither waits for threads to start nor leaves any to be joined at exit. The calling thread
// always works through the parts itself as well: a call finishes even when no helper comes
// (all are busy, none could start, or this is a forked child, which has none).
#include <cstddef>
#include <functional>

namespace velmora {

/// Runs `work(i)` for every i below `count` on up to `threads` threads, the calling one
/// among them, and returns when all have ended. After a part throws, no new part starts, and
/// the first exception is thrown again here.
void run_in_parts(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work);

/// Threads worth using for parts: one per core, at most sixteen.
unsigned parts_threads() noexcept;

}  // namespace velmora
