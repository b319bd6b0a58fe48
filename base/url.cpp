#include "base/url.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/grammar/alnum_chars.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include "base/text.hpp"

namespace velmora {

namespace urls = boost::urls;

Result<urls::url> parse_url(std::string_view text) {
  // The URI form requires a scheme, so relative references fail; a fragment is allowed.
  auto parsed = urls::parse_uri(text);
  if (!parsed) return fail("url");
  return urls::url(*parsed);
}

std::optional<std::string> url_origin(const urls::url_view& url) {
  if (!url.has_authority() || url.encoded_host().empty()) return std::nullopt;
  const std::string scheme = ascii_lower(url.scheme());
  std::string origin = scheme + "://";
  origin += ascii_lower(url.encoded_host());
  // An empty port ("https://host:/") means no port; "0443" is port 443.
  if (url.has_port() && !url.port().empty()) {
    const auto port = parse_u64(url.port());
    if (!port || *port > 65535) return std::nullopt;
    const bool is_default = (scheme == "http" && *port == 80) || (scheme == "https" && *port == 443);
    if (!is_default) {
      origin += ':';
      origin += std::to_string(*port);
    }
  }
  return origin;
}

std::string percent_encode_component(std::string_view text) {
  return urls::encode(text, urls::unreserved_chars);
}

std::string form_urlencode(std::string_view text) {
  // The form serialiser keeps letters, digits and "*-._" and writes a space as '+'; '~' is
  // escaped there, unlike in a URL component.
  static constexpr auto kFormSafe = urls::grammar::alnum_chars + urls::grammar::lut_chars("*-._");
  urls::encoding_opts options;
  options.space_as_plus = true;
  return urls::encode(text, kFormSafe, options);
}

std::string percent_decode_lenient(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_digit_value(text[i + 1]);
      const int low = hex_digit_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace velmora
