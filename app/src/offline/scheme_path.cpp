/*
 * Splits a request URI into views of its raw path and query, and turns a raw path into a relative
 * one, refusing it at the first segment that breaks the rules.
 */
#include "app/src/offline/scheme_path.hpp"

#include "base/url.hpp"
#include "base/utf8.hpp"

namespace velmora::offline {

RequestTarget request_target(std::string_view uri) noexcept {
  std::string_view rest = uri;
  if (const auto fragment = rest.find('#'); fragment != std::string_view::npos) rest = rest.substr(0, fragment);
  std::optional<std::string_view> query;
  if (const auto mark = rest.find('?'); mark != std::string_view::npos) {
    query = rest.substr(mark + 1);
    rest = rest.substr(0, mark);
  }
  if (const auto authority = rest.find("://"); authority != std::string_view::npos) {
    rest = rest.substr(authority + 3);
    const auto slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  }
  return RequestTarget{rest, query};
}

Result<std::string> decode_scheme_path(std::string_view raw_path) {
  std::string decoded = percent_decode_lenient(raw_path);
  if (!is_valid_utf8(decoded)) return fail("invalid utf-8");
  if (!decoded.starts_with('/')) return fail("path");
  decoded.erase(0, 1);
  if (decoded.size() > kMaxSchemePathBytes) return fail("path");
  std::string_view rest = decoded;
  while (true) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    // The explicit length 3 keeps the NUL in the searched set. The empty-segment test also refuses
    // "/", "/a//b" and "/a/".
    if (segment.empty() || segment == "." || segment == ".." ||
        segment.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) {
      return fail("path");
    }
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  return decoded;
}

}  // namespace velmora::offline
