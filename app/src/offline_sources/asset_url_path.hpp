#pragma once
// The path of an asset URL, as its media type and its status errors name it.
#include <string_view>

namespace velmora::offline {

/// The path component of the absolute URL `url` as written (percent-escapes kept), without
/// query or fragment; empty when `url` is not an absolute URL. Points into `url`.
std::string_view asset_url_path(std::string_view url);

}  // namespace velmora::offline
