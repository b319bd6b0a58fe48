#include "app/src/offline_sources/source_story_install.hpp"

#include <filesystem>
#include <set>
#include <system_error>

#include "app/src/offline/catalog_records.hpp"
#include "app/src/offline/cover_scheme.hpp"
#include "app/src/offline/library_file.hpp"
#include "app/src/offline/release_install.hpp"
#include "app/src/offline_sources/asset_batch.hpp"
#include "app/src/offline_sources/asset_descriptor.hpp"
#include "app/src/offline_sources/asset_url.hpp"
#include "app/src/offline_sources/document_assets.hpp"
#include "app/src/offline_sources/portable_story.hpp"
#include "app/src/offline_sources/source_catalog.hpp"
#include "app/src/offline_sources/source_story_package.hpp"
#include "base/crypto.hpp"
#include "base/files.hpp"

namespace velmora::offline {

namespace {

constexpr std::string_view kDocumentResource = "offline/document.json";

using KeySet = std::set<std::string, std::less<>>;

/// What the install builds up between its suspensions; dropped whole when it fails.
struct Install {
  std::filesystem::path objects;
  std::filesystem::path partials;
  Chapter chapter;
  PendingAssets pending;
  KeySet queued;   // every key that was ever pending: stored, missing, in flight or waiting
  KeySet missing;  // keys the source has no file for
};

/// Queues what a descriptor names, except keys queued before: a descriptor that names
/// itself, or two that name each other, would otherwise be fetched again and again.
void queue_found(Install& install, PendingAssets found) {
  for (auto& [key, entry] : found) {
    if (install.queued.insert(key).second) install.pending.emplace(key, std::move(entry));
  }
}

/// Every pin as a pending entry, checked before anything is fetched for it. Errors:
/// "story_asset_url", "story_asset_pin".
Result<PendingAssets> pinned_assets(const FetchedStory& fetched) {
  PendingAssets pinned;
  for (const Pin& pin : fetched.story.assets) {
    auto url = resolve_asset_url(fetched.url, pin.url, RelativeUrls::refused);
    if (!url) return fail("story_asset_url");
    // The digest becomes a file name in the object store.
    if (!is_sha256_hex(pin.sha256) || pin.bytes > kMaxPinBytes) return fail("story_asset_pin");
    auto key = append_query(*url);
    if (!key) return fail(key.error());
    pinned.insert_or_assign(std::move(*key), AssetEntry{std::move(*url), pin});
  }
  return pinned;
}

/// The section of a story id ("event" of "event.12"); the community source has none.
Result<std::string> story_section(Provider provider, std::string_view story_id) {
  if (provider == Provider::community) return std::string();
  const auto dot = story_id.find('.');
  if (dot == std::string_view::npos) return fail("story_section");
  return std::string(story_id.substr(0, dot));
}

void list_object(Chapter& chapter, const std::string& key, std::string sha256, Object object) {
  const Reference reference{sha256, std::nullopt};
  chapter.objects.insert_or_assign(std::move(sha256), std::move(object));
  chapter.resources.insert_or_assign(key, reference);
  // The player may ask for the file without its query; the first one stored keeps that name.
  if (const auto query = key.find('?'); query != std::string::npos) {
    chapter.resources.try_emplace(key.substr(0, query), reference);
  }
}

/// Lists one fetched asset, and queues what it names when it is a descriptor. Errors: those
/// of `read_descriptor`.
Task<Result<void>> store_asset(Install& install, FetchedAsset fetched) {
  if (!fetched.asset) {
    install.missing.insert(std::move(fetched.key));
    co_return Result<void>{};
  }
  const DescriptorKind kind = descriptor_kind(fetched.entry.url);
  Object object{fetched.asset->bytes, fetched.asset->media_type};
  // A descriptor is read whole (up to 16 MiB): file work for the blocking pool.
  auto read_job = [&install, &fetched, kind, object = std::move(object)]() mutable {
    return read_descriptor(install.objects, kind, fetched.entry.url, fetched.asset->sha256, std::move(object));
  };
  auto read = co_await run_blocking(std::move(read_job));
  if (!read) co_return fail(read.error());
  queue_found(install, std::move(read->found));
  if (read->fetched) install.chapter.objects.insert_or_assign(std::move(read->fetched->first), std::move(read->fetched->second));
  list_object(install.chapter, fetched.key, std::move(read->sha256), std::move(read->object));
  co_return Result<void>{};
}

/// The package's thumbnail as a resource: fetched unless the document named it already,
/// listed when it is a cover image, and then named by its resource path. Errors: "paused";
/// every other failure leaves the thumbnail as it is.
Task<Result<void>> store_thumbnail(Install& install, const WebUrl& story_url, HttpClient client,
                                   std::shared_ptr<Transfer> transfer) {
  Package& package = install.chapter.package;
  if (!package.thumbnail) co_return Result<void>{};
  auto url = resolve_asset_url(story_url, *package.thumbnail, RelativeUrls::refused);
  if (!url) co_return Result<void>{};
  auto key = append_query(*url);
  if (!key) co_return Result<void>{};
  if (!install.chapter.resources.contains(*key)) {
    std::string href(url->href());
    auto fetched = co_await fetch_cached_asset(std::move(client), std::move(transfer), install.objects,
                                               install.partials, std::move(href), std::nullopt);
    if (!fetched && fetched.error() == "paused") co_return fail("paused");
    if (fetched && *fetched && is_cover_image_type((*fetched)->media_type)) {
      list_object(install.chapter, *key, (*fetched)->sha256, Object{(*fetched)->bytes, (*fetched)->media_type});
    }
  }
  if (install.chapter.resources.contains(*key)) {
    package.thumbnail = "/" + *key;
    package.episodes.front().thumbnail = package.thumbnail;
  }
  co_return Result<void>{};
}

/// Stores the document as an object, lists it, and names the release by the resources map.
Result<void> finish_chapter(Install& install, const Json& document) {
  Chapter& chapter = install.chapter;
  const std::string bytes = write_json(document);
  const std::string digest = sha256_hex(bytes);
  if (auto written = write_file_atomic(install.objects / digest, bytes); !written) return fail(written.error());
  chapter.resources.insert_or_assign(std::string(kDocumentResource), Reference{digest, std::nullopt});
  chapter.objects.insert_or_assign(digest, Object{bytes.size(), "application/json"});
  chapter.release_id = sha256_hex(write_resources(chapter.resources));
  chapter.package.manifest = chapter.release_id;
  chapter.package.missing_media = install.missing.size();
  chapter.package.bytes = 0;
  for (const auto& [sha256, object] : chapter.objects) chapter.package.bytes += object.bytes;
  return {};
}

Result<void> make_folders(const Install& install) {
  for (const auto* folder : {&install.objects, &install.partials}) {
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (error) return fail(io_error_to_string(error));
  }
  return {};
}

}  // namespace

Task<Result<void>> install_source_story(std::shared_ptr<OfflineState> state, HttpClient client, std::string site_origin,
                                        ProviderServer provider, std::string server, std::string story_id,
                                        std::shared_ptr<Transfer> transfer) {
  transfer->discovering.store(true);
  auto fetched = co_await fetch_portable_story(provider, story_id, site_origin, client);
  if (!fetched) co_return fail(fetched.error());
  auto section = story_section(provider.provider, story_id);
  if (!section) co_return fail(section.error());
  auto pinned = pinned_assets(*fetched);
  if (!pinned) co_return fail(pinned.error());

  const std::string catalog_key = join_path(server, *section);
  bool has_catalog = false;
  {
    auto library = state->library.lock();
    has_catalog = library->catalogs.contains(catalog_key);
  }
  if (!has_catalog) {
    // Without the list the package is made from the story itself, so a failure is no error.
    auto listed = co_await fetch_source_catalog(state, client, site_origin, provider, server, *section, std::nullopt);
    (void)listed;
  }

  Install install;
  install.objects = state->root / "objects";
  install.partials = state->root / "partial-assets";
  install.chapter.server = server;
  {
    auto library = state->library.lock();
    const auto catalog = library->catalogs.find(catalog_key);
    install.chapter.package = source_story_package(catalog == library->catalogs.end() ? nullptr : &catalog->second,
                                                   story_id, fetched->story);
  }
  if (auto made = make_folders(install); !made) co_return fail(made.error());

  Json document = story_document(fetched->story, provider.provider);
  collect_document_assets(document, fetched->url, install.pending, RelativeUrls::refused);
  // A pin replaces what the walk found under its key: the asset is fetched with its pin.
  for (auto& [key, entry] : *pinned) install.pending.insert_or_assign(key, std::move(entry));
  for (const auto& [key, entry] : install.pending) install.queued.insert(key);

  while (!install.pending.empty()) {
    if (transfer->cancelled.load()) co_return fail("paused");
    if (install.pending.size() + install.chapter.objects.size() > kMaxStoryAssets) co_return fail("story_asset_count");
    auto batch = fetch_asset_batch(client, transfer, install.objects, install.partials, take_asset_batch(install.pending));
    auto results = co_await std::move(batch);
    if (!results) co_return fail(results.error());
    for (FetchedAsset& result : *results) {
      auto stored = co_await store_asset(install, std::move(result));
      if (!stored) co_return fail(stored.error());
    }
  }

  auto thumbnail = co_await store_thumbnail(install, fetched->url, client, transfer);
  if (!thumbnail) co_return fail(thumbnail.error());
  auto finish = [&install, &document] { return finish_chapter(install, document); };
  auto finished = co_await run_blocking(std::move(finish));
  if (!finished) co_return fail(finished.error());
  if (transfer->cancelled.load()) co_return fail("paused");
  auto commit = [state, chapter = std::move(install.chapter)]() mutable { return commit_chapter(*state, std::move(chapter)); };
  co_return co_await run_blocking(std::move(commit));
}

}  // namespace velmora::offline
