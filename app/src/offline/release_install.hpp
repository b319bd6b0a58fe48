#pragma once
// Installing one episode of a story release of an own server ("jp", "intl"): the catalog
// names the episode's manifest; the release's common manifest and the episode's manifest are
// merged into a new chapter, the objects the store lacks are downloaded (six at a time), media
// the site no longer has is left out, and the chapter is stored by `commit_chapter`.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/src/offline/library_file.hpp"
#include "app/src/offline/object_download.hpp"
#include "app/src/offline/offline_http_client.hpp"
#include "app/src/offline/offline_state.hpp"
#include "app/src/offline/resource_maps.hpp"
#include "base/error.hpp"
#include "base/runtime.hpp"

namespace velmora::offline {

/// The largest object a release may list (128 MiB).
inline constexpr std::uint64_t kMaxObjectBytes = 134217728;
/// Object downloads running at once.
inline constexpr std::size_t kObjectDownloadLanes = 6;

/// A release manifest: its schema and the two maps it adds to a chapter.
struct Manifest {
  std::string schema;
  ReferenceMap resources;
  ObjectMap objects;
};

/// {"schema","resources","objects"} (all required, other keys skipped) or the array of the
/// three. Errors: the JSON reader's messages.
Result<Manifest> deserialize_manifest(const Json& value);

/// Stores `chapter` under server "/" package id and saves "library.json"; on success prunes
/// the objects no chapter lists any more. Errors: the save's text, with the chapters as they
/// were. Takes the library lock; blocking (call it off the runtime's threads).
Result<void> commit_chapter(OfflineState& state, Chapter chapter);

/// One object's outcome: present (true) or reported missing (false).
struct ObjectOutcome {
  std::string sha256;
  bool present = false;
};

/// Fetches the common and the episode manifest side by side, each checked against its digest.
/// Errors: the error of the fetch that failed first; the other fetch is then abandoned.
Task<Result<std::pair<std::string, std::string>>> fetch_release_manifests(HttpClient client,
                                                                          std::string common_url,
                                                                          std::string common_sha256,
                                                                          std::string episode_url,
                                                                          std::string episode_sha256);

/// Runs every request as `download_object` would, at most six transfers at a time, started in
/// list order; an object's flush, checks and rename (`complete_object`) run while the next
/// object of its lane arrives. Errors: the first error a download returns; no further
/// download starts after it and the downloads still running are abandoned (`transfer`'s
/// `abandoned` is set, so their requests stop at once and their partial files stay for a
/// later resume), while the objects already received are still completed.
Task<Result<std::vector<ObjectOutcome>>> download_missing_objects(std::vector<ObjectRequest> requests,
                                                                  std::shared_ptr<Transfer> transfer);

/// Installs episode `episode` of catalog chapter `chapter` of `server` from the site at
/// `site_origin` through `client`. Errors: "story_chapter", "story_episode",
/// "story_episode_manifest", "story_manifest", "story_objects", "paused", and passed on
/// unchanged the texts of `fetch_catalog`, `fetch_document`, the manifest reader,
/// `decode_scheme_path`, the objects folder's creation, `download_object` and the commit.
/// The caller holds the change permit.
Task<Result<void>> install_release(std::shared_ptr<OfflineState> state, HttpClient client, std::string site_origin,
                                   std::string server, std::string chapter, std::string episode,
                                   std::shared_ptr<Transfer> transfer);

}  // namespace velmora::offline
