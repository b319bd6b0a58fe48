#pragma once
// URLs as a browser reads them (the WHATWG URL standard), for texts that pages and site
// documents hand us: absolute URLs and references resolved against a base, with the same
// result a browser would fetch. Boost.URL (base/url.hpp) follows RFC 3986, which differs
// on exactly the texts that matter here: "\" is a "/" in http(s) URLs, the default port is
// dropped, the host is lower-cased and may be written as "0x7f.1", "%2e%2e" is a ".."
// segment, a scheme-relative "https:x" resolves against a base of the same scheme, and
// spaces, quotes and non-ASCII bytes are percent-encoded rather than refused.
//
// What the layer covers: the special schemes http, https, ws, wss and ftp (every state of
// the standard's parser that they reach). What it refuses with "url_unsupported" instead
// of parsing: other schemes ("file", "data", "mailto", ...), and hosts that would need the
// Unicode IDNA mapping (see parse_web_host). Everything else the standard refuses fails
// with "url". Input must be UTF-8.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace velmora {

class WebUrl;

/// Parses `input` as an absolute URL, or as a reference against `base` when given (the
/// standard's basic URL parser: leading and trailing C0 controls and spaces are trimmed,
/// tabs and newlines removed anywhere). Errors: "url", "url_unsupported" (see above).
Result<WebUrl> parse_web_url(std::string_view input, const WebUrl* base = nullptr);

/// A parsed URL. Every accessor returns the component in the serialised, percent-encoded
/// form a browser shows (the views stay valid until the URL is changed or destroyed).
class WebUrl {
 public:
  /// The whole URL, "scheme://[user[:password]@]host[:port]/path[?query][#fragment]".
  std::string_view href() const noexcept { return href_; }
  /// Lower case, without the ":".
  std::string_view scheme() const noexcept { return scheme_; }
  std::string_view username() const noexcept { return username_; }
  std::string_view password() const noexcept { return password_; }
  /// Never empty: a lower-case domain, dotted IPv4 or "[IPv6]".
  std::string_view host() const noexcept { return host_; }
  /// None when absent or when it is the scheme's default (443 for https, 80 for http).
  std::optional<std::uint16_t> port() const noexcept { return port_; }
  /// The path in URL form: "/" followed by the segments joined by "/"; at least "/".
  const std::string& path() const noexcept { return path_; }
  /// After the "?", percent-encoded; an empty query (a bare "?") is distinct from none.
  std::optional<std::string_view> query() const noexcept;
  /// After the "#"; likewise.
  std::optional<std::string_view> fragment() const noexcept;

  /// Replaces the host as a browser's `url.hostname = text` does: `text` up to the first
  /// "/", "?", "#" or "\" is parsed as a host (parse_web_host). Errors: "url" (also for a
  /// ":" outside brackets or an empty host), "url_unsupported"; the URL is then unchanged.
  Result<void> set_hostname(std::string_view text);
  void remove_fragment();

  friend bool operator==(const WebUrl& a, const WebUrl& b) noexcept { return a.href_ == b.href_; }

 private:
  friend class WebUrlParser;
  void serialise();

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::string host_;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> segments_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  std::string path_;  // segments_ serialised
  std::string href_;
};

}  // namespace velmora
