#pragma once
// The media type recorded for a fetched asset of a story source.
#include <string>
#include <string_view>

namespace velmora::offline {

/// The reply's media type when its essence (the text before the first ';', white space
/// trimmed) is an "audio/", "video/", "image/" or "font/" type; otherwise the type named by
/// the extension of the URL path's last non-empty segment (letter case counts: "PNG" is not
/// "png"); otherwise "application/octet-stream". `url` is an absolute URL; `content_type` is
/// the reply's Content-Type, or empty (a pinned asset goes by its extension alone).
std::string asset_media_type(std::string_view url, std::string_view content_type);

}  // namespace velmora::offline
