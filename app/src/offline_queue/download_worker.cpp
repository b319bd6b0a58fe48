#include "app/src/offline_queue/download_worker.hpp"

#include <algorithm>
#include <optional>

#include "app/src/offline/release_install.hpp"
#include "app/src/offline/story_player_update.hpp"
#include "app/src/offline/story_source_ids.hpp"
#include "app/src/offline_queue/queue_model.hpp"
#include "app/src/offline_sources/source_story_install.hpp"

namespace velmora::offline {

namespace {

bool same_target(const DownloadJob& a, const DownloadJob& b) { return a.target == b.target; }

/// What one pass of the queue loop picked.
struct Pick {
  std::optional<DownloadJob> job;  // the copy of the job set "downloading"
  bool dropped = false;            // an installed target's job was removed instead
  Result<void> saved;              // the save of the change; on failure the queue is as before
};

// Under the library lock: the first queued job is dropped when its target is installed, or
// set "downloading" with `transfer` published; the change is saved. Blocking.
Pick pick_next_job(OfflineState& state, const std::shared_ptr<Transfer>& transfer) {
  Pick pick;
  auto library = state.library.lock();
  const QueueSnapshot before = take_queue_snapshot(*library);
  if (!library->queue_paused) {
    auto found = std::find_if(library->queue.begin(), library->queue.end(),
                              [](const DownloadJob& job) { return job.state == DownloadState::queued; });
    if (found != library->queue.end()) {
      if (!found->update && is_saved(found->target, library->chapters)) {
        library->queue.erase(found);
        pick.dropped = true;
      } else {
        found->state = DownloadState::downloading;
        state.transfer.set(transfer);
        pick.job = *found;
      }
    }
  }
  pick.saved = save_queue_change(state, *library, before);
  if (!pick.saved) {
    if (pick.job) state.transfer.set(nullptr);
    pick.job.reset();
    pick.dropped = false;
  }
  return pick;
}

// Under the library lock: the job's entry (found by target; gone when it was removed
// meanwhile) takes the outcome, and the change is saved. Blocking.
Result<void> record_outcome(OfflineState& state, const DownloadJob& picked, const Result<void>& outcome,
                            const Transfer& transfer) {
  auto library = state.library.lock();
  const QueueSnapshot before = take_queue_snapshot(*library);
  auto found = std::find_if(library->queue.begin(), library->queue.end(),
                            [&](const DownloadJob& job) { return same_target(job, picked); });
  if (found != library->queue.end()) {
    if (outcome) {
      library->queue.erase(found);
    } else if (outcome.error() == "paused" || transfer.cancelled.load()) {
      found->state = library->queue_paused ? DownloadState::paused : DownloadState::queued;
    } else {
      found->state = DownloadState::failed;
      found->error = outcome.error();
    }
  }
  return save_queue_change(state, *library, before);
}

Task<void> download_worker(std::shared_ptr<const WorkerEnv> env) {
  Result<void> ended = fail("worker ended by an exception");
  try {
    ended = co_await run_download_queue(env);
  } catch (...) {
    // A broken invariant ends this worker; the flag below still lets the next wake start one.
  }
  env->state->transfer.set(nullptr);
  env->state->worker_running.store(false);
  env->notify_pages();
  if (ended) wake_download_worker(env);
}

}  // namespace

bool has_story_player(OfflineState& state) {
  auto library = state.library.lock();
  for (const auto* slot : {&library->active, &library->pending, &library->previous}) {
    if (*slot && is_usable_player(**slot)) return true;
  }
  return false;
}

void wake_download_worker(const std::shared_ptr<const WorkerEnv>& env) {
  {
    auto library = env->state->library.lock();
    if (library->queue_paused) return;
    const bool queued = std::any_of(library->queue.begin(), library->queue.end(),
                                    [](const DownloadJob& job) { return job.state == DownloadState::queued; });
    if (!queued) return;
  }
  if (env->state->worker_running.exchange(true)) return;
  spawn_on(env->executor, download_worker(env));
}

Task<Result<void>> run_download_job(std::shared_ptr<const WorkerEnv> env, std::string site_origin, DownloadJob job,
                                    std::shared_ptr<Transfer> transfer) {
  const auto provider = parse_provider_server(job.target.server);
  // An installed episode is only readable with a player, so the first job brings one in.
  if (!has_story_player(*env->state)) {
    auto player_client = env->make_client();
    if (!player_client) co_return fail(player_client.error());
    auto update = update_story_player(env->state, *player_client, site_origin, transfer);
    auto updated = co_await std::move(update);
    if (!updated) co_return fail(updated.error());
    if (!has_story_player(*env->state)) co_return fail("player_missing");
  }
  if (transfer->cancelled.load()) co_return fail("paused");
  if (!provider && !job.target.episode) co_return fail("story_episode");
  auto client = env->make_client();
  if (!client) co_return fail(client.error());
  if (provider) {
    co_return co_await install_source_story(env->state, *client, std::move(site_origin), *provider, job.target.server,
                                            job.target.chapter, transfer);
  }
  co_return co_await install_release(env->state, *client, std::move(site_origin), job.target.server, job.target.chapter,
                                     *job.target.episode, transfer);
}

Task<Result<void>> run_download_queue(std::shared_ptr<const WorkerEnv> env) {
  OfflineState& state = *env->state;
  for (;;) {
    AsyncSemaphore::Permit permit = co_await state.change_permit.acquire();
    auto transfer = std::make_shared<Transfer>();
    // The saves write and flush "library.json": blocking work, kept off the runtime's threads.
    auto pick = [&state, transfer] { return pick_next_job(state, transfer); };
    Pick next = co_await run_blocking(std::move(pick));
    if (!next.saved) co_return fail(next.saved.error());
    if (next.dropped) {
      env->notify_pages();
      continue;
    }
    if (!next.job) co_return Result<void>{};

    env->notify_pages();
    // A job that throws fails alone: it must not stay "downloading" nor stop the queue.
    Result<void> outcome = fail(std::string(kJobException));
    try {
      std::string origin = co_await env->site_origin();
      outcome = co_await run_download_job(env, std::move(origin), *next.job, transfer);
    } catch (...) {
      outcome = fail(std::string(kJobException));
    }
    end_transfer(state.transfer, transfer);
    auto record = [&state, &next, &outcome, transfer] {
      return record_outcome(state, *next.job, outcome, *transfer);
    };
    if (auto saved = co_await run_blocking(std::move(record)); !saved) co_return fail(saved.error());
    env->notify_pages();
  }
}

}  // namespace velmora::offline
