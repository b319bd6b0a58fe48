#pragma once
// The pages' requests on the download queue: enqueueing targets, their status, and the queue
// actions "resume", "pause", "retry" and "remove". Each runs on the caller's thread, never
// suspends, and holds the library lock from its snapshot to the end of its save.
#include <vector>

#include "app/src/offline/download_job.hpp"
#include "app/src/offline/offline_state.hpp"
#include "base/error.hpp"
#include "base/json.hpp"

namespace velmora::offline {

/// The longest title a job keeps, in characters.
inline constexpr std::size_t kMaxJobTitleChars = 300;

/// Queues `items` (as `parse_offline_targets` read them) with the given update flag and
/// replies {"queued","alreadySaved","alreadyQueued"}. A failed job of the same key is queued
/// again; a queued, downloading or paused one is left alone; without `update` an installed
/// target is skipped. Errors: "story_episode" (an own server's item without episode; nothing
/// changes), the save's text (the queue stays as it was). The caller raises the page event
/// and wakes the worker after a success.
Result<Json> enqueue_offline_items(OfflineState& state, const std::vector<OfflineTarget>& items, bool update);

/// {"items":[{"server","chapter","episode"?,"state"}...]} for the items of `args`, the state
/// one of "queued", "paused", "downloading", "failed", "saved", "available". Writes nothing.
/// Errors: those of `parse_offline_targets`.
Result<Json> offline_status(OfflineState& state, const Json& args);

/// Applies the "action" of `args` to the queue, filtered by its optional "items" ("retry",
/// "remove"), and saves the change. "pause", and "remove" of the running job, set the running
/// transfer's cancel flag. Errors: those of `parse_offline_targets`, "offline_action", the
/// save's text. The caller raises the page event, wakes the worker and replies with the
/// status document after a success, also when nothing changed.
Result<void> offline_queue_action(OfflineState& state, const Json& args);

}  // namespace velmora::offline
