#include "app/src/offline/catalog_records.hpp"

#include "app/src/offline/record_form.hpp"

namespace velmora::offline {
namespace {

constexpr std::string_view kCatalogFields[] = {"schema", "server", "common", "root_sha", "packages"};
constexpr std::string_view kPackageFields[] = {"id",      "title",   "manifest",  "bytes",        "episodes",
                                               "group",   "groupId", "thumbnail", "missing_media"};
constexpr std::string_view kEpisodeFields[] = {"id", "title", "manifest", "thumbnail", "bytes"};

constexpr RecordShape kCatalogShape{kCatalogFields, "struct Catalog", 5};
// "missing_media" may be left out of the array form.
constexpr RecordShape kPackageShape{kPackageFields, "struct Package", 8};
constexpr RecordShape kEpisodeShape{kEpisodeFields, "struct Episode", 5};

// A required list field, each element read by `read`.
template <class T, class Read>
auto list_of(const JsonRecord& record, std::size_t field, Read read) {
  return [&record, field, read](const Json& value) -> Result<std::vector<T>> {
    const JsonArray* array = value.if_array();
    if (array == nullptr) return fail(record.type_error(field, "a sequence"));
    std::vector<T> out;
    out.reserve(array->size());
    for (const Json& element : *array) {
      auto item = read(element);
      if (!item) return fail(item.error());
      out.push_back(std::move(*item));
    }
    return out;
  };
}

void set_optional(JsonObject& object, std::string_view key, const std::optional<std::string>& value) {
  if (value) object.set(std::string(key), Json(*value));
}

}  // namespace

Result<Episode> deserialize_episode(const Json& value) {
  auto record = open_record(value, kEpisodeShape);
  if (!record) return fail(record.error());
  Episode episode;
  FieldReader read(*record);
  read.string(0, episode.id)
      .title(1, episode.title, true)
      .optional_string(2, episode.manifest)
      .optional_string(3, episode.thumbnail)
      .optional_u64(4, episode.bytes);
  if (read.error()) return fail(*read.error());
  return episode;
}

Result<Package> deserialize_package(const Json& value) {
  auto record = open_record(value, kPackageShape);
  if (!record) return fail(record.error());
  Package package;
  FieldReader read(*record);
  read.string(0, package.id).title(1, package.title, true);
  // An absent manifest is the empty text; null is not a text and fails.
  if (record->has(2)) read.string(2, package.manifest);
  read.u64(3, package.bytes)
      .nested(4, package.episodes, list_of<Episode>(*record, 4, deserialize_episode))
      .title(5, package.group, false)
      .optional_string(6, package.group_id)
      .optional_string(7, package.thumbnail);
  if (record->has(8)) read.u64(8, package.missing_media);
  if (read.error()) return fail(*read.error());
  return package;
}

Result<Catalog> deserialize_catalog(const Json& value) {
  auto record = open_record(value, kCatalogShape);
  if (!record) return fail(record.error());
  Catalog catalog;
  FieldReader read(*record);
  read.string(0, catalog.schema)
      .string(1, catalog.server)
      .string(2, catalog.common)
      .optional_string(3, catalog.root_sha)
      .nested(4, catalog.packages, list_of<Package>(*record, 4, deserialize_package));
  if (read.error()) return fail(*read.error());
  return catalog;
}

Json episode_to_json(const Episode& episode) {
  JsonObject object;
  object.set("id", Json(episode.id));
  object.set("title", episode.title);
  set_optional(object, "manifest", episode.manifest);
  set_optional(object, "thumbnail", episode.thumbnail);
  if (episode.bytes) object.set("bytes", Json(*episode.bytes));
  return Json(std::move(object));
}

Json package_to_json(const Package& package) {
  JsonObject object;
  object.set("id", Json(package.id));
  object.set("title", package.title);
  if (!package.manifest.empty()) object.set("manifest", Json(package.manifest));
  object.set("bytes", Json(package.bytes));
  JsonArray episodes;
  episodes.reserve(package.episodes.size());
  for (const Episode& episode : package.episodes) episodes.push_back(episode_to_json(episode));
  object.set("episodes", Json(std::move(episodes)));
  if (!package.group.is_null()) object.set("group", package.group);
  set_optional(object, "groupId", package.group_id);
  set_optional(object, "thumbnail", package.thumbnail);
  object.set("missing_media", Json(package.missing_media));
  return Json(std::move(object));
}

Json catalog_to_json(const Catalog& catalog) {
  JsonObject object;
  object.set("schema", Json(catalog.schema));
  object.set("server", Json(catalog.server));
  object.set("common", Json(catalog.common));
  set_optional(object, "root_sha", catalog.root_sha);
  JsonArray packages;
  packages.reserve(catalog.packages.size());
  for (const Package& package : catalog.packages) packages.push_back(package_to_json(package));
  object.set("packages", Json(std::move(packages)));
  return Json(std::move(object));
}

bool is_release_id(std::string_view text) noexcept {
  if (text.size() != 22 || !text.starts_with("r-")) return false;
  for (char c : text.substr(2)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

const Catalog* catalog_if_root(const Catalog* stored, std::string_view digest) noexcept {
  if (stored == nullptr || !stored->root_sha || *stored->root_sha != digest) return nullptr;
  return stored;
}

std::string join_path(std::string_view first, std::string_view second) {
  std::string out(first);
  if (!second.empty()) {
    out += '/';
    out += second;
  }
  return out;
}

}  // namespace velmora::offline
