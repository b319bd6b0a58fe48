#pragma once
// The catalog of one section of an outside story source: the site's story list turned into
// packages and stored in the library under "<server>/<section>" ("community" alone).
#include <memory>
#include <optional>
#include <string>

#include "app/src/offline/offline_http_client.hpp"
#include "app/src/offline/offline_state.hpp"
#include "app/src/offline/story_source_ids.hpp"
#include "base/error.hpp"
#include "base/runtime.hpp"

namespace velmora::offline {

/// The list's URL: "<origin>/api/v1/community/stories?offline=1" for the community source,
/// "<origin><source path>/offline-catalog/<section>" for the providers.
std::string source_catalog_url(const ProviderServer& provider, std::string_view section, std::string_view site_origin);

/// Fetches the list of `section` of `provider`, drops the rows whose ids the provider does
/// not accept, puts the requested story first when the list lacks it (read from its portable
/// story), and stores the catalog under `join_path(server, section)`, replacing the one
/// there, and saves "library.json". Errors: "story_section" (before any fetch), the texts of
/// `fetch_document`, the JSON reader's, those of `fetch_portable_story` for the requested
/// story, and the save's (the new catalog then stays in memory). Nothing is stored on an
/// earlier failure. The caller holds the change permit; the library lock is taken once, for
/// the store and the save.
Task<Result<void>> fetch_source_catalog(std::shared_ptr<OfflineState> state, HttpClient client, std::string site_origin,
                                        ProviderServer provider, std::string server, std::string section,
                                        std::optional<std::string> requested);

}  // namespace velmora::offline
