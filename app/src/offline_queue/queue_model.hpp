#pragma once
// What every user of the download queue shares: the normal form of a target's key, the test
// whether a target is installed, and the rule by which a change of the queue is saved (only
// when something really changed) or undone (when the save fails).
#include <vector>

#include "app/src/offline/download_job.hpp"
#include "app/src/offline/library_file.hpp"
#include "app/src/offline/offline_state.hpp"
#include "base/error.hpp"

namespace velmora::offline {

/// The key in normal form: a source server's item loses its episode (its story id is the
/// chapter); an own server's item keeps it.
RequestItem normalize_request_item(RequestItem item);

/// True when `chapters` holds server "/" episode, or server "/" chapter without an episode:
/// the key under which an installed target is stored.
bool is_saved(const RequestItem& item, const ChapterMap& chapters);

/// An independent copy of the jobs.
std::vector<DownloadJob> clone_download_jobs(const std::vector<DownloadJob>& jobs);

/// True when, index by index, every field of two lists of the same length is equal.
bool jobs_equal(const std::vector<DownloadJob>& a, const std::vector<DownloadJob>& b);

/// The queue as it was before a change, kept under the library lock.
struct QueueSnapshot {
  std::vector<DownloadJob> queue;
  bool paused = false;
};

QueueSnapshot take_queue_snapshot(const Library& library);

/// True when the library's queue or pause flag differs from `before`.
bool queue_changed(const Library& library, const QueueSnapshot& before);

/// The change rule, called with the library lock held after a change: writes "library.json"
/// only when the queue changed; when that save fails, the queue and pause flag go back to
/// `before`. Errors: the save's text.
Result<void> save_queue_change(const OfflineState& state, Library& library, const QueueSnapshot& before);

}  // namespace velmora::offline
