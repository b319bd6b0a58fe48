/*
 * Downloads a section's story list and turns it into the catalog kept in the library. The rows
 * pass from JSON to `CatalogRow` to `Package`, and a requested story that the list lacks takes the
 * same road from its portable story. All fetching and reading is done before the library is
 * locked, so a failure there leaves the stored catalog as it was.
 */
#include "app/src/offline_sources/source_catalog.hpp"

#include <algorithm>

#include "app/src/offline/catalog_records.hpp"
#include "app/src/offline/fetch_document.hpp"
#include "app/src/offline/library_storage.hpp"
#include "app/src/offline_sources/catalog_row.hpp"
#include "app/src/offline_sources/portable_story.hpp"

namespace velmora::offline {

namespace {

/// The list's rows: the community source wraps them in `Shared`, the providers send a bare
/// array.
Result<std::vector<CatalogRow>> read_rows(Provider provider, std::string_view body) {
  auto value = parse_json_value(body);
  if (!value) return fail(value.error());
  if (provider != Provider::community) return deserialize_catalog_rows(*value);
  auto shared = deserialize_shared(*value);
  if (!shared) return fail(shared.error());
  // The move is explicit because `stories` is a member of a local, which a return would otherwise
  // copy.
  return std::move(shared->stories);
}

/// The row of a requested story the list lacks, made from its portable story.
CatalogRow row_from_story(std::string id, const PortableStory& story) {
  CatalogRow row;
  const Json* title = story.story.is_object() ? story.story.if_object()->find("title") : nullptr;
  // Must come before the move of `id` below, since a story without a "title" member is titled with
  // its id.
  row.title = title != nullptr ? *title : Json(id);
  row.id = std::move(id);
  row.thumbnail = story.thumbnail;
  // The row's size is the sum of the pinned sizes: pins of 100 and 250 bytes give 350, and a story
  // without assets gives 0.
  for (const Pin& pin : story.assets) row.bytes += pin.bytes;
  return row;
}

}  // namespace

std::string source_catalog_url(const ProviderServer& provider, std::string_view section, std::string_view site_origin) {
  std::string url(site_origin);
  url += source_api_path(provider);
  if (provider.provider == Provider::community) {
    url += "?offline=1";
  } else {
    url += "/offline-catalog/";
    url += section;
  }
  return url;
}

Task<Result<void>> fetch_source_catalog(std::shared_ptr<OfflineState> state, HttpClient client, std::string site_origin,
                                        ProviderServer provider, std::string server, std::string section,
                                        std::optional<std::string> requested) {
  if (!is_valid_section(provider.provider, section)) co_return fail("story_section");
  std::string url = source_catalog_url(provider, section, site_origin);
  auto body = co_await fetch_document(client, std::move(url), std::nullopt);
  if (!body) co_return fail(body.error());
  auto rows = read_rows(provider.provider, *body);
  if (!rows) co_return fail(rows.error());

  std::vector<Package> packages;
  // The extra place is for the requested story, so putting it in front later needs no
  // reallocation.
  packages.reserve(rows->size() + 1);
  for (const CatalogRow& row : *rows) {
    if (is_valid_story_id(provider.provider, row.id)) packages.push_back(package_from_row(row));
  }
  // Searches the packages kept, not the rows received. A requested id that the provider does not
  // accept is therefore never found here, and the call ends with "story_episode" from
  // `fetch_portable_story`.
  if (requested && std::none_of(packages.begin(), packages.end(),
                                [&](const Package& package) { return package.id == *requested; })) {
    std::string story_id = *requested;
    auto fetched = co_await fetch_portable_story(provider, std::move(story_id), site_origin, client);
    if (!fetched) co_return fail(fetched.error());
    // `requested` is still whole here because only the copy `story_id` was moved into the fetch.
    packages.insert(packages.begin(), package_from_row(row_from_story(*requested, fetched->story)));
  }

  Catalog catalog;
  catalog.schema = std::string(kPortableStorySchema);
  catalog.server = server;
  catalog.packages = std::move(packages);
  // Taken after the last `co_await`, so the lock is never held while the coroutine is suspended.
  auto library = state->library.lock();
  library->catalogs.insert_or_assign(join_path(server, section), std::move(catalog));
  co_return save_library(*state, *library);
}

}  // namespace velmora::offline
