/*
 * Resolves a reference against the application's base URL with Boost.URL and ends the process when
 * parsing or resolving fails, so callers never receive an empty result in place of an error.
 */
#include "app/src/offline/local_url.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <cstdio>
#include <cstdlib>

#include "framework/src/core/scheme.hpp"

namespace velmora::offline {

std::string local_url(std::string_view reference) {
  const std::string root = framework::app_base_url();  // the views below point into it
  const auto base = boost::urls::parse_uri(root);
  // Accepts relative forms too, which `parse_uri` would reject for lack of a scheme.
  const auto relative = boost::urls::parse_uri_reference(reference);
  if (base && relative) {
    boost::urls::url resolved;
    if (boost::urls::resolve(*base, *relative, resolved)) return std::string(resolved.buffer());
  }
  std::fputs("local url\n", stderr);
  std::abort();
}

}  // namespace velmora::offline
