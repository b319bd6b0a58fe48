#pragma once
// The story catalog records: `Catalog` (the downloadable chapters of one server or source
// section), `Package` (one chapter with its episodes) and `Episode`. The same readers serve
// the site's catalog documents and the copies kept in "library.json"; the same written form
// serves "library.json" and the status document.
//
// Reading: an object with its keys in any order (unknown keys skipped, a repeated field or a
// missing required one failing), or an array of the field values in declaration order.
// Title values ("title", "group") are JSON values kept exactly as received.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace velmora::offline {

struct Episode {
  std::string id;
  Json title;
  std::optional<std::string> manifest;
  std::optional<std::string> thumbnail;
  std::optional<std::uint64_t> bytes;

  friend bool operator==(const Episode&, const Episode&) = default;
};

struct Package {
  std::string id;
  Json title;
  std::string manifest;  // empty when none
  std::uint64_t bytes = 0;
  std::vector<Episode> episodes;
  Json group;  // null when the package has none
  std::optional<std::string> group_id;
  std::optional<std::string> thumbnail;
  std::uint64_t missing_media = 0;

  friend bool operator==(const Package&, const Package&) = default;
};

struct Catalog {
  std::string schema;
  std::string server;
  std::string common;
  std::optional<std::string> root_sha;
  std::vector<Package> packages;

  friend bool operator==(const Catalog&, const Catalog&) = default;
};

/// Errors: the JSON reader's messages ("missing field `id`", "duplicate field `packages`",
/// "invalid length 3, expected struct Catalog with 5 elements", "invalid type: ...").
Result<Catalog> deserialize_catalog(const Json& value);
Result<Package> deserialize_package(const Json& value);
Result<Episode> deserialize_episode(const Json& value);

/// The written form: an object with the keys in declaration order, leaving out "root_sha"
/// when none; "manifest" when empty, "group" when null, "groupId" and "thumbnail" when none;
/// an episode's "manifest", "thumbnail" and "bytes" when none.
Json catalog_to_json(const Catalog& catalog);
Json package_to_json(const Package& package);
Json episode_to_json(const Episode& episode);
/// The same written form streamed into `writer`, without building a value first.
void write_catalog(JsonWriter& writer, const Catalog& catalog);
void write_package(JsonWriter& writer, const Package& package);
void write_episode(JsonWriter& writer, const Episode& episode);

/// "r-" followed by exactly 20 characters of 0-9 and a-f.
bool is_release_id(std::string_view text) noexcept;

/// The stored catalog when present and its `root_sha` equals `digest` byte for byte.
const Catalog* catalog_if_root(const Catalog* stored, std::string_view digest) noexcept;

/// first + "/" + second, or first alone when second is empty.
std::string join_path(std::string_view first, std::string_view second);

}  // namespace velmora::offline
