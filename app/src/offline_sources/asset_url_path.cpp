/*
 * Cuts the path out of an absolute URL; a URL with no path gives an empty view, as a failed parse
 * does.
 */
#include "app/src/offline_sources/asset_url_path.hpp"

#include <boost/url/parse.hpp>

namespace velmora::offline {

std::string_view asset_url_path(std::string_view url) {
  const auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) return {};
  const boost::core::string_view path = parsed->encoded_path();
  return {path.data(), path.size()};
}

}  // namespace velmora::offline
