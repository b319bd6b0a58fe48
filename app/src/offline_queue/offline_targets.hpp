#pragma once
// Reading the "items" of an offline request into targets, with the reader's messages and
// the limits of story ids.
#include <vector>

#include "app/src/offline/download_job.hpp"
#include "base/error.hpp"
#include "base/json.hpp"

namespace velmora::offline {

/// Most items one request may name.
inline constexpr std::size_t kMaxOfflineTargets = 20000;

/// The items of `args` ("items"; null when `args` is not an object or has none), in request
/// order and unchanged. The value must be an array of records {server, chapter, episode?,
/// title?}: otherwise the JSON reader's message. More than 20000 items, or an item beyond
/// the limits, fail with "offline_targets": a provider server needs a valid story id for its
/// source as the chapter and, when an episode is present, the same text as the episode; "jp"
/// and "intl" need a chapter and episode of 1 to 240 bytes without control characters, "/"
/// or "\\"; any other server fails.
Result<std::vector<OfflineTarget>> parse_offline_targets(const Json& args);

}  // namespace velmora::offline
