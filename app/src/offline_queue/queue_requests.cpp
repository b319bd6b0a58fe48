/*
 * Answers requests on the download queue by matching normalized target keys against the queued
 * jobs and the installed chapters. Input is checked before the library lock is taken, so a refused
 * request touches nothing. Both changing requests then follow one order under the lock: snapshot,
 * change, save, where the save undoes the queue change if it fails. The status request uses the
 * same keys and lock but only reads.
 */
#include "app/src/offline_queue/queue_requests.hpp"

#include <map>
#include <set>
#include <tuple>

#include "app/src/offline_queue/offline_targets.hpp"
#include "app/src/offline_queue/queue_model.hpp"
#include "app/src/offline/story_source_ids.hpp"

namespace velmora::offline {

namespace {

// Keys sorted by server, chapter, episode (bytewise; an absent episode first).
struct KeyLess {
  bool operator()(const RequestItem& a, const RequestItem& b) const {
    return std::tie(a.server, a.chapter, a.episode) < std::tie(b.server, b.chapter, b.episode);
  }
};

/// Each key's position in the queue; with a key given twice, the job nearest the end wins.
std::map<RequestItem, std::size_t, KeyLess> index_queue(const std::vector<DownloadJob>& queue) {
  std::map<RequestItem, std::size_t, KeyLess> index;
  for (std::size_t i = 0; i < queue.size(); ++i) index.insert_or_assign(normalize_request_item(queue[i].target), i);
  return index;
}

RequestItem key_of(const OfflineTarget& item) {
  return normalize_request_item(RequestItem{item.server, item.chapter, item.episode});
}

/// The first `limit` characters of valid UTF-8 text.
std::string cut_chars(const std::string& text, std::size_t limit) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes are not counted, so the cut falls between characters: with limit 2, the
    // bytes 61 C3 A9 62 stop at index 3 and give 61 C3 A9.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == limit) return text.substr(0, i);
    ++chars;
  }
  return text;
}

std::string_view state_word(DownloadState state, bool paused) {
  // Only the word shown changes; the job itself stays queued. A job still downloading in a paused
  // queue keeps its own word until its state changes.
  if (state == DownloadState::queued && paused) return "paused";
  return download_state_name(state);
}

}  // namespace

Result<Json> enqueue_offline_items(OfflineState& state, const std::vector<OfflineTarget>& items, bool update) {
  // The whole list is checked first, so one bad item late in the request cannot leave earlier ones
  // queued.
  for (const auto& item : items) {
    if (!item.episode && !parse_provider_server(item.server)) return fail("story_episode");
  }
  auto library = state.library.lock();
  const QueueSnapshot before = take_queue_snapshot(*library);
  // Positions stay right through the loop below because jobs are only appended there, never
  // removed or moved.
  auto index = index_queue(library->queue);
  std::uint64_t queued = 0;
  std::uint64_t already_saved = 0;
  std::uint64_t already_queued = 0;
  for (const auto& item : items) {
    RequestItem key = key_of(item);
    // The queue is asked before the installed chapters: an installed target whose update is
    // waiting counts as already queued, not as already saved.
    if (auto found = index.find(key); found != index.end()) {
      DownloadJob& job = library->queue[found->second];
      if (job.state == DownloadState::failed) {
        job.state = DownloadState::queued;
        job.error.reset();
        // The update flag is never lowered: a failed update asked for again without the flag stays
        // an update and does not turn into a plain download.
        job.update = job.update || update;
        ++queued;
      } else {
        ++already_queued;
      }
      continue;
    }
    if (!update && is_saved(key, library->chapters)) {
      ++already_saved;
      continue;
    }
    // An absent or empty title falls back to the id, taken from the normalized key, so a source
    // story shows its chapter.
    std::string title = item.title && !item.title->empty() ? cut_chars(*item.title, kMaxJobTitleChars)
                                                           : key.episode.value_or(key.chapter);
    library->queue.push_back(DownloadJob{key, std::move(title), DownloadState::queued, std::nullopt, update});
    // Makes a repeat within the same request find this job: one new item given twice counts as 1
    // queued and 1 already queued. The key is moved only here, after the job has taken its copy.
    index.insert_or_assign(std::move(key), library->queue.size() - 1);
    ++queued;
  }
  if (auto saved = save_queue_change(state, *library, before); !saved) return fail(saved.error());
  Json reply = Json::object();
  reply.as_object().set("queued", Json(queued));
  reply.as_object().set("alreadySaved", Json(already_saved));
  reply.as_object().set("alreadyQueued", Json(already_queued));
  return reply;
}

Result<Json> offline_status(OfflineState& state, const Json& args) {
  auto items = parse_offline_targets(args);
  if (!items) return fail(items.error());
  JsonArray out;
  out.reserve(items->size());
  auto library = state.library.lock();
  std::map<RequestItem, DownloadState, KeyLess> index;
  for (const auto& job : library->queue) index.insert_or_assign(normalize_request_item(job.target), job.state);
  for (const auto& item : *items) {
    const RequestItem key = key_of(item);
    std::string_view word;
    // A job in the queue hides the installed state, so a saved chapter whose update failed reads
    // "failed", not "saved".
    if (auto found = index.find(key); found != index.end()) {
      word = state_word(found->second, library->queue_paused);
    } else {
      word = is_saved(key, library->chapters) ? "saved" : "available";
    }
    Json entry = Json::object();
    // The reply carries the normalized key: a source server's item comes back without the episode
    // it was sent with.
    entry.as_object().set("server", Json(key.server));
    entry.as_object().set("chapter", Json(key.chapter));
    if (key.episode) entry.as_object().set("episode", Json(*key.episode));
    entry.as_object().set("state", Json(word));
    out.push_back(std::move(entry));
  }
  Json reply = Json::object();
  reply.as_object().set("items", Json(std::move(out)));
  return reply;
}

Result<void> offline_queue_action(OfflineState& state, const Json& args) {
  std::set<RequestItem, KeyLess> filter;
  // A missing, null or empty list leaves the filter empty, which "retry" reads as every failed job
  // and "remove" as no job.
  if (const Json* items = args.find("items"); items != nullptr && !items->is_null()) {
    auto targets = parse_offline_targets(args);
    if (!targets) return fail(targets.error());
    for (const auto& item : *targets) filter.insert(key_of(item));
  }
  const Json* action_value = args.find("action");
  if (action_value == nullptr || !action_value->is_string()) return fail("offline_action");
  const std::string& action = action_value->as_string();
  if (action != "resume" && action != "pause" && action != "retry" && action != "remove") return fail("offline_action");

  auto library = state.library.lock();
  const QueueSnapshot before = take_queue_snapshot(*library);
  const bool downloading = std::any_of(library->queue.begin(), library->queue.end(), [](const DownloadJob& job) {
    return job.state == DownloadState::downloading;
  });
  // Both actions lift the pause of the whole queue and requeue paused jobs whatever the filter
  // says; the filter only narrows which failed jobs "retry" takes. "resume" leaves failed jobs
  // failed.
  if (action == "resume" || action == "retry") {
    library->queue_paused = false;
    for (auto& job : library->queue) {
      const bool retried = action == "retry" && job.state == DownloadState::failed &&
                           (filter.empty() || filter.contains(normalize_request_item(job.target)));
      if (job.state == DownloadState::paused || retried) {
        job.state = DownloadState::queued;
        job.error.reset();
      }
    }
  } else if (action == "pause") {
    library->queue_paused = true;
    // The running job keeps its state here; the flag makes its transfer end with "paused" at a
    // later check.
    if (downloading) cancel_transfer(state.transfer);
  } else {
    bool removed_running = false;
    std::erase_if(library->queue, [&](const DownloadJob& job) {
      if (!filter.contains(normalize_request_item(job.target))) return false;
      // Noted while erasing, since the job's state is gone afterwards. Removing only waiting jobs
      // leaves the running transfer alone.
      removed_running = removed_running || job.state == DownloadState::downloading;
      return true;
    });
    if (removed_running) cancel_transfer(state.transfer);
  }
  return save_queue_change(state, *library, before);
}

}  // namespace velmora::offline
