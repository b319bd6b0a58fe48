#pragma once
// Paths of the two custom schemes: splitting a request URI into its raw path and query, and
// `decode_scheme_path`, the check that turns a raw path into a clean relative path (the
// traversal guard of every file the schemes serve).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace velmora::offline {

/// The longest decoded relative path accepted, in bytes.
inline constexpr std::size_t kMaxSchemePathBytes = 2048;

/// The raw (still encoded) path and query of a request URI.
struct RequestTarget {
  std::string_view path;                  // "/" when the URI has none
  std::optional<std::string_view> query;  // present (maybe empty) when the URI has a "?"
};

/// Splits "scheme://authority/path?query#fragment" without decoding or normalising anything.
/// The views point into `uri`.
RequestTarget request_target(std::string_view uri) noexcept;

/// Percent-decodes `raw_path` ("%" with two hexadecimal digits becomes that byte, any other
/// "%" stays), requires UTF-8, a leading "/" (removed) and at most 2048 bytes after it, and
/// refuses empty, "." and ".." segments and segments holding "\", ":" or NUL. The checks run
/// after decoding, so "%2e%2e" is refused and "%2F" separates segments.
/// Errors: "path"; "invalid utf-8" for bytes that are not UTF-8.
Result<std::string> decode_scheme_path(std::string_view raw_path);

}  // namespace velmora::offline
