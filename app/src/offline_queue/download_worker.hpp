#pragma once
// The download worker: at most one task at a time takes the queued jobs in queue order,
// holding the change permit for each whole job, installs each target and records the outcome
// in the queue. Its surroundings (page event, site origin, HTTP client, executor) come in
// through `WorkerEnv`, which the shell builds from the application and tests from fakes.
//
// A job that finds no usable story player installed first brings in the one the site offers.
// A job of an own server installs an episode of a release; a job of an outside story source
// installs the story its chapter names.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/src/offline/download_job.hpp"
#include "app/src/offline/offline_http_client.hpp"
#include "app/src/offline/offline_state.hpp"
#include "app/src/offline/transfer.hpp"
#include "base/error.hpp"
#include "base/runtime.hpp"

namespace velmora::offline {

/// The error of a job whose body threw (a broken invariant inside it): the job ends
/// "failed" with it and the worker goes on with the next job.
inline constexpr std::string_view kJobException = "download_exception";

struct WorkerEnv {
  std::shared_ptr<OfflineState> state;
  /// Raises "velmora-offline-stories" in the main window; any thread.
  std::function<void()> notify_pages;
  /// The site origin without trailing slash; read once per job. Asynchronous because the
  /// main window's page address is read on the main thread.
  std::function<Task<std::string>()> site_origin;
  /// The client of one job's downloads.
  std::function<Result<HttpClient>()> make_client;
  /// Where the worker task runs.
  asio::any_io_executor executor;
};

/// Starts a worker when the queue is not paused, holds a queued job and no worker runs.
/// Synchronous; takes the library lock briefly.
void wake_download_worker(const std::shared_ptr<const WorkerEnv>& env);

/// True when active, pending or previous holds a "velmora-story-player-v2" player.
bool has_story_player(OfflineState& state);

/// The queue loop; ends with success when nothing is left to pick or the queue is paused,
/// with the save's error text when "library.json" cannot be written. The saves run on the
/// blocking pool.
Task<Result<void>> run_download_queue(std::shared_ptr<const WorkerEnv> env);

/// One job's body. Errors: the texts of `update_story_player` when no usable player is
/// installed, "player_missing" (the update left none), "story_episode" (an own-server job
/// without episode), "paused", and the install's texts.
Task<Result<void>> run_download_job(std::shared_ptr<const WorkerEnv> env, std::string site_origin, DownloadJob job,
                                    std::shared_ptr<Transfer> transfer);

}  // namespace velmora::offline
