#pragma once
// The story catalog pointer of an own server ("jp", "intl"): "latest.json" in the server's
// story folder names the current release and the digest of its catalog manifest; the stored
// catalog is reused while that digest still matches, else the new one is fetched, checked,
// stored under the server's name and saved.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/src/offline/catalog_records.hpp"
#include "app/src/offline/offline_http_client.hpp"
#include "app/src/offline/offline_state.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/runtime.hpp"

namespace velmora::offline {

/// The schema of release pointers and release catalogs.
inline constexpr std::string_view kStoryOfflineSchema = "velmora-story-offline-v2";

struct Pointer {
  std::string schema;
  std::string server;
  std::string release_id;
  std::string sha256;
};

/// {"schema","server","releaseId","sha256"} (other members ignored) or an array of the four.
Result<Pointer> deserialize_pointer(const Json& value);

/// The story folder of a server: "<site origin>/downloads/stories/<server>".
std::string story_folder(std::string_view site_origin, std::string_view server);

/// Reads the pointer "<base>/latest.json" and gives (release id, catalog). Errors: the
/// fetch's texts ("manifest_size", "manifest_digest", the client's), the JSON reader's,
/// "story_release" (a pointer rule), "story_catalog" (a catalog rule), the save's text (the
/// new catalog then stays in memory). The caller holds `change_permit` for the whole call;
/// the library lock is taken briefly twice and never across a fetch.
Task<Result<std::pair<std::string, Catalog>>> fetch_catalog(std::string base, std::string server,
                                                            std::shared_ptr<OfflineState> state, HttpClient client);

}  // namespace velmora::offline
