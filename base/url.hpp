#pragma once
// URL parsing and percent-encoding on Boost.URL (RFC 3986). Texts that a browser would read
// as a URL (page and site documents) go through base/web_url.hpp instead.
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace velmora {

/// Parses an absolute URL (RFC 3986). Error "url".
Result<boost::urls::url> parse_url(std::string_view text);

/// "scheme://host" plus ":port" only when the port is not the scheme's default (80 for http,
/// 443 for https). None when the URL has no host.
std::optional<std::string> url_origin(const boost::urls::url_view& url);

/// Percent-encodes every byte outside the RFC 3986 unreserved set.
std::string percent_encode_component(std::string_view text);
/// application/x-www-form-urlencoded encoding of one value (space as "+").
std::string form_urlencode(std::string_view text);
/// Decodes %XX escapes; an invalid escape is kept as it stands. No '+' handling.
std::string percent_decode_lenient(std::string_view text);

}  // namespace velmora
