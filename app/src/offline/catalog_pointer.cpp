/*
 * Finds a server's current catalog in up to two fetches: the small pointer first, and the manifest
 * only when the pointer's digest differs from the stored one. Each document must parse and pass
 * its rules before it is used, and the first failure ends the call. The pointer's digest links the
 * steps: it names the manifest file, is handed to the fetch as the expected digest, and becomes
 * the stored `root_sha` for the next comparison.
 */
#include "app/src/offline/catalog_pointer.hpp"

#include "app/src/offline/fetch_document.hpp"
#include "app/src/offline/library_storage.hpp"
#include "app/src/offline/record_form.hpp"
#include "base/crypto.hpp"

namespace velmora::offline {
namespace {

constexpr std::string_view kPointerFields[] = {"schema", "server", "releaseId", "sha256"};
constexpr RecordShape kPointerShape{kPointerFields, "struct Pointer", 4};

// Release id and digest become parts of the manifest's address, so their form is checked first.
// Comparing the server keeps an "intl" pointer from being accepted for "jp".
bool pointer_is_valid(const Pointer& pointer, std::string_view server) {
  return pointer.schema == kStoryOfflineSchema && pointer.server == server && is_release_id(pointer.release_id) &&
         is_sha256_hex(pointer.sha256);
}

// `root_sha` is not checked, because fetch_catalog overwrites it right after this test.
bool catalog_is_valid(const Catalog& catalog, std::string_view server) {
  return catalog.schema == kStoryOfflineSchema && catalog.server == server && is_sha256_hex(catalog.common);
}

}  // namespace

Result<Pointer> deserialize_pointer(const Json& value) {
  auto record = open_record(value, kPointerShape);
  if (!record) return fail(record.error());
  Pointer pointer;
  FieldReader read(*record);
  // The numbers are positions in kPointerFields; reordering that table means changing them too.
  read.string(0, pointer.schema).string(1, pointer.server).string(2, pointer.release_id).string(3, pointer.sha256);
  if (read.error()) return fail(*read.error());
  return pointer;
}

std::string story_folder(std::string_view site_origin, std::string_view server) {
  return std::string(site_origin) + "/downloads/stories/" + std::string(server);
}

Task<Result<std::pair<std::string, Catalog>>> fetch_catalog(std::string base, std::string server,
                                                            std::shared_ptr<OfflineState> state, HttpClient client) {
  // Arguments of the fetches are named: GCC 12 destroys temporaries of a suspending
  // co_await twice.
  std::string pointer_url = base + "/latest.json";
  // No digest is known for the pointer itself, so none is passed; the manifest fetch below does
  // pass one.
  auto pointer_body = co_await fetch_document(client, std::move(pointer_url), std::nullopt);
  if (!pointer_body) co_return fail(pointer_body.error());
  auto pointer_value = parse_json(*pointer_body);
  if (!pointer_value) co_return fail(pointer_value.error());
  auto pointer = deserialize_pointer(*pointer_value);
  if (!pointer) co_return fail(pointer.error());
  if (!pointer_is_valid(*pointer, server)) co_return fail("story_release");

  {
    // The inner block releases the lock before the next fetch suspends. `current` points into the
    // library, so the catalog is copied while the lock is still held.
    auto library = state->library.lock();
    const auto stored = library->catalogs.find(server);
    if (const Catalog* current = catalog_if_root(stored != library->catalogs.end() ? &stored->second : nullptr,
                                                 pointer->sha256)) {
      co_return std::pair(pointer->release_id, *current);
    }
  }

  std::string manifest_url = base + "/" + pointer->release_id + "/manifests/" + pointer->sha256 + ".json";
  // A copy, because the fetch takes it by move while `pointer->sha256` is still needed for
  // `root_sha`.
  std::optional<std::string> expected = pointer->sha256;
  auto manifest_body = co_await fetch_document(client, std::move(manifest_url), std::move(expected));
  if (!manifest_body) co_return fail(manifest_body.error());
  auto manifest_value = parse_json(*manifest_body);
  if (!manifest_value) co_return fail(manifest_value.error());
  auto catalog = deserialize_catalog(*manifest_value);
  if (!catalog) co_return fail(catalog.error());
  if (!catalog_is_valid(*catalog, server)) co_return fail("story_catalog");
  catalog->root_sha = pointer->sha256;

  // Writing and flushing "library.json" is blocking work: it runs on the blocking pool,
  // which takes the library lock there.
  auto store = [&state, &server, &catalog] {
    // The captured references point into this coroutine's frame, which stays alive while it awaits
    // run_blocking.
    auto library = state->library.lock();
    library->catalogs.insert_or_assign(server, *catalog);
    return save_library(*state, *library);
  };
  if (auto saved = co_await run_blocking(std::move(store)); !saved) co_return fail(saved.error());
  // Moving is possible only now: the store step had to copy the catalog into the library first.
  co_return std::pair(std::move(pointer->release_id), std::move(*catalog));
}

}  // namespace velmora::offline
