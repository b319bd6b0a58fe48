/*
 * Turns parsed JSON into story rows, and a row into a package with one episode. Each object or
 * array is opened against a record shape, then its fields are read by position through a
 * `FieldReader`, whose error is checked once after the reads. Both list forms, the bare array and
 * the `Shared` envelope, read their elements with `deserialize_catalog_row`.
 */
#include "app/src/offline_sources/catalog_row.hpp"

#include "app/src/offline/record_form.hpp"

namespace velmora::offline {

namespace {

// The order is that of the array form, and the reads below use these positions as numbers, so a
// moved name also needs `kThumbnail` and the reads in `deserialize_catalog_row` changed.
constexpr std::string_view kRowFields[] = {"id", "title", "group", "groupId", "thumbnail", "bytes"};
constexpr RecordShape kRowShape{kRowFields, "struct CatalogRow", 2};
constexpr std::size_t kThumbnail = 4;
// The other name the lists use for "thumbnail".
constexpr std::string_view kCoverUrl = "coverUrl";

constexpr std::string_view kSharedFields[] = {"stories"};
constexpr RecordShape kSharedShape{kSharedFields, "struct Shared", 1};

/// The thumbnail given as "coverUrl" in the object form, when it is given that way.
Result<void> read_cover_url(const Json& value, const JsonRecord& record, std::optional<std::string>& out) {
  const JsonObject* object = value.if_object();
  // The array form has no member names, so "coverUrl" can only come with an object.
  if (object == nullptr) return {};
  const Json* cover = object->find(kCoverUrl);
  if (cover == nullptr) return {};
  // Tested before the null check, so {"thumbnail": "a", "coverUrl": null} fails as a duplicate
  // too.
  if (record.has(kThumbnail) || object->was_repeated(kCoverUrl)) return fail("duplicate field `thumbnail`");
  if (cover->is_null()) return {};
  if (!cover->is_string()) {
    return fail("invalid type: " + std::string(json_kind_name(*cover)) + ", expected a string for field `thumbnail`");
  }
  out = cover->as_string();
  return {};
}

}  // namespace

Result<CatalogRow> deserialize_catalog_row(const Json& value) {
  auto record = open_record(value, kRowShape);
  if (!record) return fail(record.error());
  CatalogRow row;
  FieldReader read(*record);
  read.string(0, row.id)
      .title(1, row.title, true)
      .title(2, row.group, false)
      .optional_string(3, row.group_id)
      .optional_string(kThumbnail, row.thumbnail);
  // A row without "bytes" keeps the default of 0.
  if (record->has(5)) read.u64(5, row.bytes);
  if (read.error()) return fail(*read.error());
  // Runs after the reader's error check, so a row with a bad field and both thumbnail names
  // reports the bad field.
  if (auto cover = read_cover_url(value, *record, row.thumbnail); !cover) return fail(cover.error());
  return row;
}

Result<std::vector<CatalogRow>> deserialize_catalog_rows(const Json& value) {
  const JsonArray* array = value.if_array();
  if (array == nullptr) return fail("invalid type: " + std::string(json_kind_name(value)) + ", expected a sequence");
  return read_elements<CatalogRow>(*array, deserialize_catalog_row);
}

Result<Shared> deserialize_shared(const Json& value) {
  auto record = open_record(value, kSharedShape);
  if (!record) return fail(record.error());
  Shared shared;
  FieldReader read(*record);
  read.nested(0, shared.stories, list_of<CatalogRow>(*record, 0, deserialize_catalog_row));
  if (read.error()) return fail(*read.error());
  return shared;
}

Package package_from_row(const CatalogRow& row) {
  Package package;
  package.id = row.id;
  package.title = row.title;
  package.bytes = row.bytes;
  package.episodes.push_back(Episode{row.id, row.title, std::nullopt, row.thumbnail, std::nullopt});
  package.group = row.group;
  package.group_id = row.group_id;
  package.thumbnail = row.thumbnail;
  return package;
}

}  // namespace velmora::offline
