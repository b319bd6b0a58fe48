#pragma once
// The part of a site page's URL that names the page: its path and query as written.
#include <string>

#include <boost/url/url_view.hpp>

namespace velmora::shell {

/// The URL's path, still percent-encoded ("/" when empty), followed by "?" and the query when
/// the URL has one, an empty one included. The fragment is left out.
std::string path_and_query(const boost::urls::url_view& url);

}  // namespace velmora::shell
