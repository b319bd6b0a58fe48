/*
 * Reads a stored JSON or atlas descriptor and gathers the files it names. The kind, taken from the
 * URL's path, picks the parser, and both branches pass their references through
 * `collect_document_assets` into one `PendingAssets`. Only the JSON branch can change the text; it
 * then stores a second object, which becomes the listed one.
 */
#include "app/src/offline_sources/asset_descriptor.hpp"

#include <system_error>

#include "app/src/offline_sources/document_assets.hpp"
#include "base/crypto.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"

namespace velmora::offline {

namespace {

/// The stored file's bytes, refused unread when it is larger than a descriptor may be.
Result<std::string> read_descriptor_file(const std::filesystem::path& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return fail(io_error_to_string(error));
  if (size > kMaxDescriptorBytes) return fail("story_descriptor_size");
  return read_file(path);
}

/// Walks a model file's "FileReferences", a model with "textures", or a source document;
/// other JSON descriptors name nothing.
void walk_json(Json& value, const WebUrl& url, PendingAssets& found) {
  if (value.is_object()) {
    JsonObject& object = value.as_object();
    // Tested first, and only this member's value is walked; the rest of the model file is left as
    // it is.
    if (Json* references = object.find("FileReferences")) {
      collect_document_assets(*references, url, found, RelativeUrls::allowed);
      return;
    }
    if (object.contains("model") && object.contains("textures")) {
      collect_document_assets(value, url, found, RelativeUrls::allowed);
      return;
    }
  }
  if (url.path().find("/sources/") != std::string::npos) collect_document_assets(value, url, found, RelativeUrls::refused);
}

}  // namespace

DescriptorKind descriptor_kind(const WebUrl& url) {
  const std::string& path = url.path();
  // The folder test wins over the extension: a path such as "/sources/a.atlas" is read as JSON.
  if (path.ends_with(".json") || path.find("/sources/") != std::string::npos) return DescriptorKind::json;
  if (path.ends_with(".atlas")) return DescriptorKind::atlas;
  return DescriptorKind::none;
}

std::vector<std::string> atlas_page_names(std::string_view text) {
  std::vector<std::string> names;
  bool after_empty = true;  // the file's first non-empty line names a page too
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Without a final line feed `end` is npos, so the line is all the remaining text and the loop
    // then ends.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_white_space(line);
    if (line.empty()) {
      after_empty = true;
    } else if (after_empty) {
      // "a.png", "size: 1", "", "b.png" as four lines give a.png and b.png; "size: 1" is skipped
      // because no empty line precedes it.
      names.emplace_back(line);
      after_empty = false;
    }
  }
  return names;
}

Result<ReadDescriptor> read_descriptor(const std::filesystem::path& objects, DescriptorKind kind, const WebUrl& url,
                                       std::string sha256, Object object) {
  ReadDescriptor read{std::move(sha256), std::move(object), {}};
  if (kind == DescriptorKind::none) return read;
  auto bytes = read_descriptor_file(objects / read.sha256);
  if (!bytes) return fail(bytes.error());

  if (kind == DescriptorKind::atlas) {
    if (!is_valid_utf8(*bytes)) return fail("invalid utf-8");
    for (std::string& name : atlas_page_names(*bytes)) {
      // A temporary value: whatever the walk changes in it is dropped, so an atlas keeps its
      // stored bytes.
      Json page(std::move(name));
      collect_document_assets(page, url, read.found, RelativeUrls::allowed);
    }
    return read;
  }

  auto value = parse_json_value(*bytes);
  if (!value) return fail(value.error());
  // The walk edits its argument, so it gets a copy and `*value` stays as the reference for the
  // comparison.
  Json walked = *value;
  walk_json(walked, url, read.found);
  if (walked == *value) return read;
  // The walk made absolute site URLs root-relative: the player reads the rewritten form.
  const std::string rewritten = write_json(walked);
  std::string digest = sha256_hex(rewritten);
  if (auto written = write_file_atomic(objects / digest, rewritten); !written) return fail(written.error());
  // Runs only after the write succeeded, so a failed write returns before the new digest is
  // listed. Each exchange moves the old value into `fetched` and puts the new one in its place.
  read.fetched.emplace(std::exchange(read.sha256, std::move(digest)),
                       std::exchange(read.object, Object{rewritten.size(), "application/json"}));
  return read;
}

}  // namespace velmora::offline
