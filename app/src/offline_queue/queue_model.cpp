/*
 * Keeps the queue in memory and in the library file in step. A caller takes a snapshot under the
 * library lock, changes the queue or pause flag, then hands the snapshot to the save, which
 * compares, writes and on failure restores. The key rules here make a source story asked for with
 * or without its episode count as one target.
 */
#include "app/src/offline_queue/queue_model.hpp"

#include "app/src/offline/library_storage.hpp"
#include "app/src/offline/story_source_ids.hpp"

namespace velmora::offline {

RequestItem normalize_request_item(RequestItem item) {
  if (parse_provider_server(item.server)) item.episode.reset();
  return item;
}

bool is_saved(const RequestItem& item, const ChapterMap& chapters) {
  return chapters.contains(chapter_key(item.server, item.episode ? *item.episode : item.chapter));
}

std::vector<DownloadJob> clone_download_jobs(const std::vector<DownloadJob>& jobs) { return jobs; }

bool jobs_equal(const std::vector<DownloadJob>& a, const std::vector<DownloadJob>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

QueueSnapshot take_queue_snapshot(const Library& library) {
  return QueueSnapshot{clone_download_jobs(library.queue), library.queue_paused};
}

bool queue_changed(const Library& library, const QueueSnapshot& before) {
  return library.queue_paused != before.paused || !jobs_equal(library.queue, before.queue);
}

Result<void> save_queue_change(const OfflineState& state, Library& library, const QueueSnapshot& before) {
  if (!queue_changed(library, before)) return {};
  if (auto saved = save_library(state, library); !saved) {
    // Only the queue and the pause flag are restored; a change made to another library field, such
    // as the chapters, would stay in memory.
    library.queue = before.queue;
    library.queue_paused = before.paused;
    return fail(saved.error());
  }
  return {};
}

}  // namespace velmora::offline
