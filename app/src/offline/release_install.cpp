#include "app/src/offline/release_install.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>
#include <optional>
#include <set>
#include <variant>

#include "app/src/offline/catalog_pointer.hpp"
#include "app/src/offline/fetch_document.hpp"
#include "app/src/offline/library_storage.hpp"
#include "app/src/offline/record_form.hpp"
#include "app/src/offline/scheme_path.hpp"
#include "base/crypto.hpp"
#include "base/files.hpp"

namespace velmora::offline {

namespace {

constexpr std::string_view kManifestFields[] = {"schema", "resources", "objects"};
constexpr RecordShape kManifestShape{kManifestFields, "struct Manifest", 3};

/// The error that came first among operations running side by side. Recording it sets
/// `abandoned` on the operations' `transfer`, so their requests end at once with "paused",
/// which no longer counts.
struct FirstError {
  explicit FirstError(std::shared_ptr<Transfer> transfer) : transfer(std::move(transfer)) {}

  void record(const Error& error) {
    {
      std::lock_guard lock(mutex);
      if (first) return;
      first = error;
    }
    transfer->abandoned.store(true);
  }
  std::optional<Error> get() {
    std::lock_guard lock(mutex);
    return first;
  }

  const std::shared_ptr<Transfer> transfer;

 private:
  std::mutex mutex;
  std::optional<Error> first;
};

/// The lanes of `download_missing_objects` share this; each takes the next request under
/// the lock and stops once an error is recorded.
struct DownloadQueue {
  explicit DownloadQueue(std::shared_ptr<Transfer> transfer) : failure(std::move(transfer)) {}

  /// The next request; none once they are all taken or a download failed.
  std::optional<ObjectRequest> take() {
    std::lock_guard lock(mutex);
    if (failure.transfer->abandoned.load() || next == requests.size()) return std::nullopt;
    return requests[next++];
  }
  void add(ObjectOutcome outcome) {
    std::lock_guard lock(mutex);
    outcomes.push_back(std::move(outcome));
  }

  std::mutex mutex;
  std::vector<ObjectRequest> requests;
  std::size_t next = 0;
  std::vector<ObjectOutcome> outcomes;
  FirstError failure;  // its transfer is the job's: the counters of every download
};

// Brings `request`'s bytes in; an object that needs no flush is recorded at once, one that
// does is left in `received`.
Task<void> receive_next(std::shared_ptr<DownloadQueue> queue, ObjectRequest request,
                        std::optional<ReceivedObject>& received) {
  auto receipt = co_await receive_object(request.client, queue->failure.transfer, request.url, request.destination,
                                         request.sha256, request.size, request.may_be_missing);
  if (!receipt) {
    queue->failure.record(receipt.error());
  } else if (const bool* present = std::get_if<bool>(&*receipt)) {
    queue->add({request.sha256, *present});
  } else {
    received = std::move(std::get<ReceivedObject>(*receipt));
  }
}

Task<void> complete_received(std::shared_ptr<DownloadQueue> queue, ReceivedObject received) {
  std::string sha256 = received.sha256;
  auto completed = co_await complete_object(std::move(received));
  if (!completed) {
    queue->failure.record(completed.error());
  } else {
    queue->add({std::move(sha256), *completed});
  }
}

// One lane: each object's flush to the disk (the one slow step that must come before its
// rename) runs while the lane's next object arrives, so the lane's network share never waits
// for the disk. Every object is still flushed and checked before it gets its name; a lane
// holds at most one object between arrival and rename.
Task<void> download_lane(std::shared_ptr<DownloadQueue> queue) {
  using namespace asio::experimental::awaitable_operators;
  std::optional<ReceivedObject> flushing;
  for (;;) {
    std::optional<ObjectRequest> request = queue->take();
    std::optional<ReceivedObject> arrived;
    if (request && flushing) {
      auto both = receive_next(queue, std::move(*request), arrived) && complete_received(queue, std::move(*flushing));
      co_await std::move(both);
    } else if (request) {
      co_await receive_next(queue, std::move(*request), arrived);
    } else if (flushing) {
      // A received object is completed even after another download failed: its bytes are
      // all there, and its rename leaves a verified object for the next install.
      co_await complete_received(queue, std::move(*flushing));
    } else {
      co_return;
    }
    flushing = std::move(arrived);
  }
}

Task<Result<std::string>> fetch_manifest(HttpClient client, std::string url, std::string sha256,
                                         std::shared_ptr<FirstError> error) {
  std::shared_ptr<const Transfer> stop = error->transfer;
  auto body = co_await fetch_document(std::move(client), std::move(url), std::move(sha256), std::move(stop));
  if (!body) error->record(body.error());
  co_return body;
}

// The two `&&` below run on a strand of the caller's executor (`on_strand`): their groups
// may not start on the runtime's several threads.
Task<Result<std::pair<std::string, std::string>>> fetch_manifests_side_by_side(HttpClient client,
                                                                               std::string common_url,
                                                                               std::string common_sha256,
                                                                               std::string episode_url,
                                                                               std::string episode_sha256) {
  using namespace asio::experimental::awaitable_operators;
  // The fetches have a transfer record of their own, only to be abandoned.
  auto error = std::make_shared<FirstError>(std::make_shared<Transfer>());
  auto both = fetch_manifest(client, std::move(common_url), std::move(common_sha256), error) &&
              fetch_manifest(client, std::move(episode_url), std::move(episode_sha256), error);
  auto [common, episode] = co_await std::move(both);
  if (auto first = error->get()) co_return fail(*first);
  co_return std::pair(std::move(*common), std::move(*episode));
}

Task<Result<std::vector<ObjectOutcome>>> download_in_lanes(std::shared_ptr<DownloadQueue> queue) {
  using namespace asio::experimental::awaitable_operators;
  auto executor = co_await asio::this_coro::executor;
  // Six lanes, each a coroutine of the strand; `&&` waits for all of them, which the first
  // error makes quick: it abandons the transfer, so the running requests stop. The lanes'
  // transfers and file work run on the blocking pool; the strand orders only their steps.
  auto lane = [&] { return asio::co_spawn(executor, download_lane(queue), asio::use_awaitable); };
  co_await (lane() && lane() && lane() && lane() && lane() && lane());
  if (auto first = queue->failure.get()) co_return fail(*first);
  co_return std::move(queue->outcomes);
}

}  // namespace

Result<Manifest> deserialize_manifest(const Json& value) {
  auto record = open_record(value, kManifestShape);
  if (!record) return fail(record.error());
  Manifest manifest;
  FieldReader read(*record);
  read.string(0, manifest.schema)
      .nested(1, manifest.resources, deserialize_reference_map)
      .nested(2, manifest.objects, deserialize_object_map);
  if (read.error()) return fail(*read.error());
  return manifest;
}

Result<void> commit_chapter(OfflineState& state, Chapter chapter) {
  auto library = state.library.lock();
  const std::string key = chapter_key(chapter.server, chapter.package.id);
  std::optional<Chapter> replaced;
  if (auto found = library->chapters.find(key); found != library->chapters.end()) replaced = std::move(found->second);
  library->chapters.insert_or_assign(key, std::move(chapter));
  if (auto saved = save_library(state, *library); !saved) {
    if (replaced) {
      library->chapters.insert_or_assign(key, std::move(*replaced));
    } else {
      library->chapters.erase(key);
    }
    return fail(saved.error());
  }
  prune_objects(state, *library);
  return {};
}

Task<Result<std::pair<std::string, std::string>>> fetch_release_manifests(HttpClient client,
                                                                          std::string common_url,
                                                                          std::string common_sha256,
                                                                          std::string episode_url,
                                                                          std::string episode_sha256) {
  auto both = on_strand(fetch_manifests_side_by_side(std::move(client), std::move(common_url),
                                                     std::move(common_sha256), std::move(episode_url),
                                                     std::move(episode_sha256)));
  co_return co_await std::move(both);
}

Task<Result<std::vector<ObjectOutcome>>> download_missing_objects(std::vector<ObjectRequest> requests,
                                                                  std::shared_ptr<Transfer> transfer) {
  auto queue = std::make_shared<DownloadQueue>(std::move(transfer));
  queue->requests = std::move(requests);
  auto lanes = on_strand(download_in_lanes(std::move(queue)));
  co_return co_await std::move(lanes);
}

Task<Result<void>> install_release(std::shared_ptr<OfflineState> state, HttpClient client,
                                   std::string site_origin, std::string server, std::string chapter,
                                   std::string episode, std::shared_ptr<Transfer> transfer) {
  const std::string base = story_folder(site_origin, server);
  auto fetched = co_await fetch_catalog(base, server, state, client);
  if (!fetched) co_return fail(fetched.error());
  const auto& [release_id, catalog] = *fetched;

  const Package* package = nullptr;
  for (const auto& candidate : catalog.packages) {
    if (candidate.id == chapter) {
      package = &candidate;
      break;
    }
  }
  if (package == nullptr) co_return fail("story_chapter");
  const Episode* found_episode = nullptr;
  for (const auto& candidate : package->episodes) {
    if (candidate.id == episode) {
      found_episode = &candidate;
      break;
    }
  }
  if (found_episode == nullptr) co_return fail("story_episode");
  if (!found_episode->manifest) co_return fail("story_episode_manifest");
  if (!is_sha256_hex(*found_episode->manifest)) co_return fail("story_manifest");

  Chapter built;
  built.server = server;
  built.release_id = release_id;
  built.package.id = found_episode->id;
  built.package.title = found_episode->title;
  built.package.manifest = *found_episode->manifest;
  built.package.episodes = {*found_episode};
  built.package.thumbnail = found_episode->thumbnail;
  built.package.group_id = package->id;
  built.package.group = package->title;

  const std::string root = base + "/" + release_id;
  const std::string common_url = root + "/manifests/" + catalog.common + ".json";
  const std::string episode_url = root + "/manifests/" + *found_episode->manifest + ".json";
  auto manifests = co_await fetch_release_manifests(client, common_url, catalog.common, episode_url,
                                                    *found_episode->manifest);
  if (!manifests) co_return fail(manifests.error());

  for (const std::string* text : {&manifests->first, &manifests->second}) {
    auto value = parse_json_value(*text);
    if (!value) co_return fail(value.error());
    auto manifest = deserialize_manifest(*value);
    if (!manifest) co_return fail(manifest.error());
    if (manifest->schema != kStoryOfflineSchema) co_return fail("story_manifest");
    for (auto& [digest, object] : manifest->objects) built.objects.insert_or_assign(digest, std::move(object));
    for (auto& [name, reference] : manifest->resources) {
      auto decoded = decode_scheme_path("/" + name);
      if (!decoded) co_return fail(decoded.error());
      built.resources.insert_or_assign(std::move(*decoded), std::move(reference));
    }
  }
  std::uint64_t release_bytes = 0;
  for (const auto& [digest, object] : built.objects) {
    if (!is_sha256_hex(digest) || object.bytes > kMaxObjectBytes) co_return fail("story_objects");
    release_bytes += object.bytes;
  }
  for (const auto& [name, reference] : built.resources) {
    if (!built.objects.contains(reference.sha256)) co_return fail("story_objects");
  }

  const std::filesystem::path objects_dir = state->root / "objects";
  std::error_code error;
  std::filesystem::create_directories(objects_dir, error);
  if (error) co_return fail(io_error_to_string(error));
  transfer->total += release_bytes;

  const std::string prefix = "api/v1/servers/" + server + "/";
  std::set<std::string, std::less<>> required;
  for (const std::string& name : {std::string("stories"), std::string("story-runtime"), std::string("characters"),
                                  std::string("bands"), "stories/" + episode}) {
    auto found = built.resources.find(prefix + name);
    if (found == built.resources.end()) co_return fail("story_manifest");
    required.insert(found->second.sha256);
  }

  std::vector<ObjectRequest> requests;
  for (const auto& [digest, object] : built.objects) {
    requests.push_back({objects_dir / digest, root + "/objects/" + digest, digest, client, object.bytes,
                        !required.contains(digest)});
  }
  auto outcomes = co_await download_missing_objects(std::move(requests), transfer);
  if (!outcomes) co_return fail(outcomes.error());
  for (const auto& outcome : *outcomes) {
    if (outcome.present) continue;
    built.objects.erase(outcome.sha256);
    ++built.package.missing_media;
  }
  std::erase_if(built.resources, [&](const auto& entry) { return !built.objects.contains(entry.second.sha256); });
  for (const auto& [digest, object] : built.objects) built.package.bytes += object.bytes;
  if (transfer->cancelled.load()) co_return fail("paused");

  auto commit = [state, built = std::move(built)]() mutable { return commit_chapter(*state, std::move(built)); };
  co_return co_await run_blocking(std::move(commit));
}

}  // namespace velmora::offline
