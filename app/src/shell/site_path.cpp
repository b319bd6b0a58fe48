#include "app/src/shell/site_path.hpp"

namespace velmora::shell {

std::string path_and_query(const boost::urls::url_view& url) {
  std::string text(url.encoded_path());
  // push_back rather than assigning "/": GCC 12 reports a false -Wrestrict for that at -O3.
  if (text.empty()) text.push_back('/');
  if (url.has_query()) {
    text.push_back('?');
    text.append(url.encoded_query());
  }
  return text;
}

}  // namespace velmora::shell
