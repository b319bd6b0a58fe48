#pragma once
// Descriptors: fetched story files that name further files. A JSON descriptor (a model
// file's "FileReferences", a model with its "textures", a source document of the own
// servers) and a texture atlas (its page images) are read once they are stored; the files
// they name are fetched in a later batch.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/src/offline/resource_maps.hpp"
#include "app/src/offline_sources/asset_entry.hpp"
#include "base/error.hpp"
#include "base/web_url.hpp"

namespace velmora::offline {

/// The largest descriptor read (16 MiB); one byte more fails with "story_descriptor_size".
inline constexpr std::uint64_t kMaxDescriptorBytes = 16777216;

enum class DescriptorKind { none, json, atlas };

/// By the URL's path in URL form: ".json" at its end or "/sources/" in it is JSON, else
/// ".atlas" at its end an atlas, else no descriptor.
DescriptorKind descriptor_kind(const WebUrl& url);

/// The names of an atlas's page images: the first non-empty line and the first non-empty
/// line after each empty one, each trimmed of white space (lines end at a line feed, a
/// carriage return before it dropped).
std::vector<std::string> atlas_page_names(std::string_view text);

/// A stored descriptor after it was read: the object it is listed with (a rewritten JSON
/// descriptor is a new object) and the files it names, under their asset keys.
struct ReadDescriptor {
  std::string sha256;
  Object object;
  PendingAssets found;
  /// The object as fetched, when the rewritten form replaced it as the resource's object.
  /// The asset cache's receipt names it, so it stays listed: a later install then
  /// revalidates the descriptor instead of fetching it again.
  std::optional<std::pair<std::string, Object>> fetched;
};

/// Reads the descriptor stored as `objects`/`sha256` (`object` is what the fetch recorded)
/// fetched from `url`, walks it for file references (relative ones resolved against `url`)
/// and, when the walk rewrote absolute URLs of a JSON descriptor, stores the rewritten form
/// as a new "application/json" object (the fetched one is kept in `fetched`). Errors:
/// "story_descriptor_size", the file-system texts, the JSON reader's text of a JSON
/// descriptor that is not JSON, the display text of an atlas that is not UTF-8. Blocking.
Result<ReadDescriptor> read_descriptor(const std::filesystem::path& objects, DescriptorKind kind, const WebUrl& url,
                                       std::string sha256, Object object);

}  // namespace velmora::offline
