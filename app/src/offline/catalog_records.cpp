/*
 * Reads and writes the catalog, package and episode records. Reading goes from the outside in:
 * each level opens its record, reads fields by position and hands the next level's function to the
 * list reader, so an error inside an episode can fail the whole catalog. Writing has one template
 * per record, shared by the text and the value output, so both give the same members in the same
 * order.
 */
#include "app/src/offline/catalog_records.hpp"

#include "app/src/offline/json_builder.hpp"
#include "app/src/offline/record_form.hpp"

namespace velmora::offline {
namespace {

// The deserialize functions address fields by position in these tables, so 4 means "packages" here
// and "episodes" in the next one. Moving a name means renumbering its reads.
constexpr std::string_view kCatalogFields[] = {"schema", "server", "common", "root_sha", "packages"};
// The mixed spelling, "groupId" beside "missing_media", is part of the stored form and has to
// match the keys in emit_package.
constexpr std::string_view kPackageFields[] = {"id",      "title",   "manifest",  "bytes",        "episodes",
                                               "group",   "groupId", "thumbnail", "missing_media"};
constexpr std::string_view kEpisodeFields[] = {"id", "title", "manifest", "thumbnail", "bytes"};

constexpr RecordShape kCatalogShape{kCatalogFields, "struct Catalog", 5};
// "missing_media" may be left out of the array form.
constexpr RecordShape kPackageShape{kPackageFields, "struct Package", 8};
constexpr RecordShape kEpisodeShape{kEpisodeFields, "struct Episode", 5};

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
  // One test after the chain covers all the reads before it, so a partly filled record is not
  // returned.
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
  // When absent, the count keeps the value of a fresh Package. The writer always emits it, so the
  // member appears once such a record is saved again.
  if (record->has(8)) read.u64(8, package.missing_media);
  if (read.error()) return fail(*read.error());
  return package;
}

// `root_sha` is optional on reading; a catalog without one is accepted but does not match in
// catalog_if_root, so it is fetched anew.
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

namespace {

// The written form of the three records, once for both outputs (`JsonWriter` streams text,
// `JsonBuilder` makes a value).
template <class Out>
void emit_optional(Out& out, std::string_view key, const std::optional<std::string>& value) {
  // An unset value leaves the key out instead of writing null. A value that is set but empty is
  // still written.
  if (value) out.member(key, *value);
}

template <class Out>
void emit_episode(Out& out, const Episode& episode) {
  out.begin_object().member("id", episode.id).member("title", episode.title);
  emit_optional(out, "manifest", episode.manifest);
  emit_optional(out, "thumbnail", episode.thumbnail);
  // Tests whether a size is present, not whether it is nonzero, so a size of 0 is written.
  if (episode.bytes) out.member("bytes", *episode.bytes);
  out.end_object();
}

template <class Out>
void emit_package(Out& out, const Package& package) {
  out.begin_object().member("id", package.id).member("title", package.title);
  // Mirrors the reader, where an absent manifest becomes the empty text. Writing "" would turn an
  // absent member into a present one.
  if (!package.manifest.empty()) out.member("manifest", package.manifest);
  out.member("bytes", package.bytes).key("episodes").begin_array();
  for (const Episode& episode : package.episodes) emit_episode(out, episode);
  out.end_array();
  // The title is written even when null, but a null group is left out.
  if (!package.group.is_null()) out.member("group", package.group);
  emit_optional(out, "groupId", package.group_id);
  emit_optional(out, "thumbnail", package.thumbnail);
  out.member("missing_media", package.missing_media).end_object();
}

template <class Out>
void emit_catalog(Out& out, const Catalog& catalog) {
  out.begin_object().member("schema", catalog.schema).member("server", catalog.server).member("common", catalog.common);
  emit_optional(out, "root_sha", catalog.root_sha);
  out.key("packages").begin_array();
  for (const Package& package : catalog.packages) emit_package(out, package);
  out.end_array().end_object();
}

// `emit` must close every object and array it opens before take() hands over the finished value.
template <class Record, class Emit>
Json built(const Record& record, Emit emit) {
  JsonBuilder builder;
  emit(builder, record);
  return builder.take();
}

}  // namespace

// Naming JsonBuilder picks the instance of the template, since a bare template name cannot be
// passed as a function argument here.
Json episode_to_json(const Episode& episode) { return built(episode, emit_episode<JsonBuilder>); }
Json package_to_json(const Package& package) { return built(package, emit_package<JsonBuilder>); }
Json catalog_to_json(const Catalog& catalog) { return built(catalog, emit_catalog<JsonBuilder>); }

// These three add exactly one object to the caller's writer, so they can be used in the middle of
// a larger document.
void write_episode(JsonWriter& writer, const Episode& episode) { emit_episode(writer, episode); }
void write_package(JsonWriter& writer, const Package& package) { emit_package(writer, package); }
void write_catalog(JsonWriter& writer, const Catalog& catalog) { emit_catalog(writer, catalog); }

bool is_release_id(std::string_view text) noexcept {
  // 22 is two characters for "r-" plus 20 hexadecimal digits: "r-" followed by
  // "0123456789abcdef0123" passes. Capital letters are refused, and so are slashes and dots, which
  // matters because fetch_catalog uses the id as a path segment.
  if (text.size() != 22 || !text.starts_with("r-")) return false;
  for (char c : text.substr(2)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Returns the argument itself, not a copy, so the result lives only as long as the stored catalog
// and needs the same lock. A null argument, an unset `root_sha` and a different digest all give
// null.
const Catalog* catalog_if_root(const Catalog* stored, std::string_view digest) noexcept {
  if (stored == nullptr || !stored->root_sha || *stored->root_sha != digest) return nullptr;
  return stored;
}

// "a" and "b" give "a/b", and "a" with an empty second part stays "a". Slashes already present are
// kept, so "a/" and "b" give "a//b", and an empty first part gives "/b".
std::string join_path(std::string_view first, std::string_view second) {
  std::string out(first);
  if (!second.empty()) {
    out += '/';
    out += second;
  }
  return out;
}

}  // namespace velmora::offline
