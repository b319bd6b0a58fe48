// The offline methods whose work exists: the status document, the transfer progress and
// its stop, opening an installed episode, the download queue (enqueue, status, queue
// actions), removing and updating chapters ("offlineManage" "delete" and "update"), the
// story catalogs of the game's own servers and of the story sources ("offlineCatalog") and
// the story-player update ("offlinePlayerUpdate").
#include <set>

#include "app/src/bridge/bridge_args.hpp"
#include "app/src/bridge/bridge_env.hpp"
#include "app/src/bridge/current_site_origin.hpp"
#include "app/src/bridge/dispatch_table.hpp"
#include "app/src/bridge/page_events.hpp"
#include "app/src/offline/catalog_pointer.hpp"
#include "app/src/offline/library_storage.hpp"
#include "app/src/offline/offline_status.hpp"
#include "app/src/offline/open_offline_story.hpp"
#include "app/src/offline/story_player_update.hpp"
#include "app/src/offline/story_source_ids.hpp"
#include "app/src/offline/transfer.hpp"
#include "app/src/offline_queue/download_worker.hpp"
#include "app/src/offline_queue/offline_targets.hpp"
#include "app/src/offline_queue/queue_requests.hpp"
#include "app/src/offline_sources/source_catalog.hpp"

namespace velmora::bridge {

namespace {

bool is_own_server(std::string_view server) { return server == "jp" || server == "intl"; }

Task<Json> status_document(std::shared_ptr<offline::OfflineState> state) {
  // The document walks two folders under the library lock: blocking work.
  auto job = [state] { return offline::offline_stories_reply(*state); };
  co_return co_await run_blocking(std::move(job));
}

Task<Result<Json>> offline_stories(const BridgeCall& call) { co_return co_await status_document(call.env->offline); }

void wake_worker(const BridgeEnv& env) {
  if (env.worker) offline::wake_download_worker(env.worker);
}

/// Queues new targets. The event and the wake follow a success only; an empty list succeeds
/// and still raises both.
Task<Result<Json>> offline_enqueue(const BridgeCall& call) {
  auto targets = offline::parse_offline_targets(call.args);
  if (!targets) co_return fail(targets.error());
  auto state = call.env->offline;
  // The change is saved to "library.json" under the library lock: file work.
  auto job = [state, targets = std::move(*targets)] { return offline::enqueue_offline_items(*state, targets, false); };
  auto counts = co_await run_blocking(std::move(job));
  if (!counts) co_return fail(counts.error());
  notify_offline_pages(call.app);
  wake_worker(*call.env);
  co_return std::move(*counts);
}

Task<Result<Json>> offline_status(const BridgeCall& call) {
  co_return offline::offline_status(*call.env->offline, call.args);
}

/// "resume", "pause", "retry" or "remove". After a saved change, also one that changed
/// nothing, the pages hear of it and the worker is woken; a failed save does neither.
Task<Result<Json>> offline_queue(const BridgeCall& call) {
  auto state = call.env->offline;
  auto job = [state, args = call.args] { return offline::offline_queue_action(*state, args); };
  auto acted = co_await run_blocking(std::move(job));
  if (!acted) co_return fail(acted.error());
  notify_offline_pages(call.app);
  wake_worker(*call.env);
  co_return co_await status_document(state);
}

Task<Result<Json>> offline_transfer(const BridgeCall& call) {
  co_return offline::offline_transfer_reply(*call.env->offline);
}

/// Asks the running transfer to stop; the job and the pause flag stay as they are (the
/// download that sees the flag ends with "paused").
Task<Result<Json>> offline_pause(const BridgeCall& call) {
  offline::cancel_transfer(call.env->offline->transfer);
  co_return Json(nullptr);
}

Task<Result<Json>> offline_play(const BridgeCall& call) {
  const Json* server = call.args.find("server");
  if (server == nullptr || !server->is_string() ||
      (!is_own_server(server->as_string()) && !offline::parse_provider_server(server->as_string()))) {
    co_return fail("story_server");
  }
  const Json* chapter = call.args.find("chapter");
  if (chapter == nullptr || !chapter->is_string()) co_return fail("story_chapter");
  const Json* episode = call.args.find("episode");
  if (episode == nullptr || !episode->is_string()) co_return fail("story_episode");
  std::optional<std::string> locale;
  if (const Json* given = call.args.find("locale"); given != nullptr && given->is_string()) locale = given->as_string();
  auto opened = offline::open_offline_episode(call.env->offline, call.window, server->as_string(), chapter->as_string(),
                                              episode->as_string(), offline::supported_locale(locale).value_or("en"));
  if (!opened) co_return fail(opened.error());
  co_return Json(nullptr);
}

/// Removes the chapters of `targets` and the queue jobs that would install them again.
/// Called with the change permit held; takes the library lock for the change, the save and
/// the clean-up, and puts everything back when the save fails.
Result<void> delete_chapters(offline::OfflineState& state, const std::vector<offline::OfflineTarget>& targets) {
  auto library = state.library.lock();
  const offline::ChapterMap previous_chapters = library->chapters;
  const std::vector<offline::DownloadJob> previous_queue = library->queue;
  for (const auto& target : targets) {
    auto found = library->chapters.find(offline::chapter_key(target.server, target.chapter));
    if (found == library->chapters.end()) continue;
    const offline::Chapter removed = std::move(found->second);
    library->chapters.erase(found);
    std::set<std::string, std::less<>> episodes;
    for (const auto& episode : removed.package.episodes) episodes.insert(episode.id);
    std::erase_if(library->queue, [&](const offline::DownloadJob& job) {
      if (job.target.server != removed.server) return false;
      return job.target.chapter == removed.package.id ||
             (job.target.episode && episodes.contains(*job.target.episode));
    });
  }
  if (auto saved = offline::save_library(state, *library); !saved) {
    library->chapters = previous_chapters;
    library->queue = previous_queue;
    return fail(saved.error());
  }
  offline::prune_objects(state, *library);
  return {};
}

/// Queues the installed chapters among the items for download again. The permit is held so
/// that no install or removal changes the chapters between the lookup and the enqueue.
Task<Result<Json>> offline_manage_update(const BridgeCall& call) {
  auto permit = call.env->offline->change_permit.try_acquire();
  if (!permit) co_return fail("offline_busy");
  auto targets = offline::parse_offline_targets(call.args);
  if (!targets) co_return fail(targets.error());
  auto state = call.env->offline;
  auto job = [state, targets = std::move(*targets), locale = preference_text(*call.env, "locale", "en")] {
    std::vector<offline::OfflineTarget> installed;
    {
      auto library = state->library.lock();
      installed = offline::update_targets(targets, *library, locale);
    }
    return offline::enqueue_offline_items(*state, installed, true);
  };
  auto counts = co_await run_blocking(std::move(job));
  if (!counts) co_return fail(counts.error());
  // The worker waits for the permit this call still holds, so it starts after the reply.
  wake_worker(*call.env);
  notify_offline_pages(call.app);
  Json reply = co_await status_document(state);
  permit->release();
  co_return reply;
}

Task<Result<Json>> offline_manage(const BridgeCall& call) {
  const std::optional<std::string> action = arg_str(call.args, "action");
  if (action == "update") co_return co_await offline_manage_update(call);
  if (action != "delete") co_return fail("offline_action");
  auto permit = call.env->offline->change_permit.try_acquire();
  if (!permit) co_return fail("offline_busy");
  auto targets = offline::parse_offline_targets(call.args);
  if (!targets) co_return fail(targets.error());
  auto state = call.env->offline;
  auto job = [state, targets = std::move(*targets)] { return delete_chapters(*state, targets); };
  auto deleted = co_await run_blocking(std::move(job));
  if (!deleted) co_return fail(deleted.error());
  notify_offline_pages(call.app);
  Json reply = co_await status_document(state);
  permit->release();
  co_return reply;
}

/// The environment's client (tests), else a fresh offline client.
Result<offline::HttpClient> offline_client(const BridgeEnv& env) {
  if (env.offline_client) return env.offline_client;
  return offline::offline_http_client();
}

/// Brings in the story player the site offers. The transfer is published for the pages'
/// progress reads and for "offlinePause", and withdrawn when the update ends either way.
Task<Result<Json>> offline_player_update(const BridgeCall& call) {
  auto permit = call.env->offline->change_permit.try_acquire();
  if (!permit) co_return fail("offline_busy");
  auto client = offline_client(*call.env);
  if (!client) co_return fail(client.error());
  std::string origin = co_await current_site_origin(call.app, *call.env);
  auto state = call.env->offline;
  auto transfer = offline::publish_transfer(state->transfer);
  auto update = offline::update_story_player(state, *client, std::move(origin), transfer);
  auto updated = co_await std::move(update);
  offline::end_transfer(state->transfer, transfer);
  if (!updated) co_return fail(updated.error());
  Json reply = co_await status_document(state);
  permit->release();
  co_return reply;
}

/// The catalog of an own server's release, or of one section of a story source.
Task<Result<Json>> offline_catalog(const BridgeCall& call) {
  const Json* server = call.args.find("server");
  if (server == nullptr || !server->is_string()) co_return fail("story_server");
  const std::string name = server->as_string();
  const auto provider = offline::parse_provider_server(name);
  if (!provider && !is_own_server(name)) co_return fail("story_server");
  auto permit = call.env->offline->change_permit.try_acquire();
  if (!permit) co_return fail("offline_busy");
  auto client = offline_client(*call.env);
  if (!client) co_return fail(client.error());
  std::string origin = co_await current_site_origin(call.app, *call.env);
  if (provider) {
    const Json* section = call.args.find("section");
    const Json* episode = call.args.find("episode");
    std::string section_text = section != nullptr && section->is_string() ? section->as_string() : std::string();
    std::optional<std::string> requested;
    if (episode != nullptr && episode->is_string()) requested = episode->as_string();
    auto fetched = co_await offline::fetch_source_catalog(call.env->offline, *client, std::move(origin), *provider, name,
                                                          std::move(section_text), std::move(requested));
    if (!fetched) co_return fail(fetched.error());
  } else {
    auto fetched =
        co_await offline::fetch_catalog(offline::story_folder(origin, name), name, call.env->offline, *client);
    if (!fetched) co_return fail(fetched.error());
  }
  Json reply = co_await status_document(call.env->offline);
  permit->release();
  co_return reply;
}

}  // namespace

void add_offline_methods(MethodTable& table) {
  table.emplace("offlineStories", offline_stories);
  table.emplace("offlineEnqueue", offline_enqueue);
  table.emplace("offlineStatus", offline_status);
  table.emplace("offlineQueue", offline_queue);
  table.emplace("offlineTransfer", offline_transfer);
  table.emplace("offlinePause", offline_pause);
  table.emplace("offlinePlay", offline_play);
  table.emplace("offlineManage", offline_manage);
  table.emplace("offlineCatalog", offline_catalog);
  table.emplace("offlinePlayerUpdate", offline_player_update);
}

}  // namespace velmora::bridge
