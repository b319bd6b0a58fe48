/*
 * Chooses the media type recorded for an asset, from the reply's header if it names one of four
 * families, else from the URL's extension. A .png served as "application/octet-stream" is
 * therefore still recorded as "image/png".
 */
#include "app/src/offline_sources/asset_media_type.hpp"

#include <array>
#include <utility>

#include "app/src/offline_sources/asset_url_path.hpp"
#include "base/text.hpp"

namespace velmora::offline {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kByExtension{{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
    {"mp3", "audio/mpeg"},
    {"ogg", "audio/ogg"},
    {"opus", "audio/ogg"},
    {"wav", "audio/wav"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"json", "application/json"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
}};

// The extension of the path's last non-empty segment; none for "..", for a segment without
// a dot and for one whose only dot comes first (".hidden").
std::string_view last_extension(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // Without a slash `rfind` gives npos, and npos + 1 wraps to 0, so the whole text is the segment.
  const std::string_view segment = path.substr(path.rfind('/') + 1);
  const auto dot = segment.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  // For ".." the last dot is at 1, so this is empty and matches no table entry; "a.tar.gz" gives
  // "gz".
  return segment.substr(dot + 1);
}

}  // namespace

std::string asset_media_type(std::string_view url, std::string_view content_type) {
  // With no ';' the npos length keeps the whole header value.
  const std::string_view essence = trim(content_type.substr(0, content_type.find(';')));
  for (const std::string_view family : {"audio/", "video/", "image/", "font/"}) {
    if (essence.starts_with(family)) return std::string(essence);
  }
  const std::string_view extension = last_extension(asset_url_path(url));
  for (const auto& [name, type] : kByExtension) {
    if (name == extension) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace velmora::offline
