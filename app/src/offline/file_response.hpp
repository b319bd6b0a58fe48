#pragma once
// The response builders both custom schemes share: a file from disk with single byte ranges,
// and a plain status-type-body answer. Every response carries "Cache-Control: no-store",
// "X-Content-Type-Options: nosniff" and the one story content security policy.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "framework/src/core/scheme.hpp"

namespace velmora::offline {

/// The content security policy of every story and cover response (301 characters).
inline constexpr std::string_view kStoryContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; media-src 'self' blob: data:; font-src 'self' data: blob:; "
    "connect-src 'self' blob:; object-src 'none'; frame-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

/// The largest file `send_file_response` serves (128 MiB); one byte more is refused.
inline constexpr std::uint64_t kMaxServedFileBytes = 134217728;

/// First and last byte (both inclusive) of a satisfiable single range.
using ByteRange = std::pair<std::uint64_t, std::uint64_t>;

/// Parses a "Range" value against a file of `size` bytes: "bytes=S-E", "bytes=S-" or
/// "bytes=-N", numbers as unsigned decimals with one optional "+", no white space, letter
/// case significant. None when it does not parse or cannot be satisfied (answer 416).
std::optional<ByteRange> parse_byte_range(std::string_view value, std::uint64_t size) noexcept;

/// True when every byte of a header value is 0x20-0x7E or the tab.
bool is_visible_header_text(std::string_view value) noexcept;

/// Status, then "Content-Type", "Cache-Control", "X-Content-Type-Options",
/// "Content-Security-Policy", and the body; no "Content-Length".
framework::SchemeResponse plain_response(int status, std::string_view content_type, std::string body);

/// The empty "text/plain" 404 every failure of both schemes gets.
framework::SchemeResponse not_found_response();

/// Answers `request` (only its method and "Range" header are read) with the file at `path`:
/// "HEAD" gives the headers and "Content-Length" of the whole file; otherwise the whole file
/// (200) or a single range (206, "Content-Range"), as a `stream` over the open file that the
/// web view reads as it goes (a file that shrinks before its end fails the load); a bad or
/// unsatisfiable range gives 416 with "Content-Range: bytes */<size>". A "Range" value with bytes outside 0x20-0x7E (tab aside)
/// is ignored. Errors: "story_size" above 128 MiB (tested before the method), the input/output
/// error's text.
Result<framework::SchemeResponse> send_file_response(const framework::SchemeRequest& request,
                                                     const std::filesystem::path& path,
                                                     std::string_view content_type);

}  // namespace velmora::offline
