#pragma once
// The reading side of a unary gRPC exchange, as plain functions over what the HTTP/2 stream
// delivered: which header values are kept, "grpc-status", "grpc-message", and the one
// length-prefixed message of the body. Also the "grpc-timeout" text of a request.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace velmora::game {

/// All DATA of one reply must stay below this: a 16 MiB message plus its 5-byte prefix.
inline constexpr std::size_t kReplyDataLimit = 16'777'222;
inline constexpr std::size_t kMessageLimit = 16'777'216;

/// The outcome of a completed exchange. A non-OK status is not an error at this level.
struct GrpcReply {
  std::optional<std::uint32_t> status;   // "grpc-status"; none when absent or unreadable
  std::string message;                   // "grpc-message", percent-decoded; empty when absent
  std::string payload;                   // the reply message; empty unless status is 0
  std::map<std::string, std::string> headers;  // response headers, then trailers; lower-case names
};

/// True when every byte is 0x20 to 0x7E or a horizontal tab; only such values are kept.
bool is_plain_header_value(std::string_view value) noexcept;

/// An optional single "+" then one or more ASCII digits, at most 4,294,967,295.
std::optional<std::uint32_t> parse_grpc_status(std::string_view text) noexcept;

/// "%XX" escapes (either case) become bytes, everything else is copied; then read as UTF-8
/// with invalid sequences replaced by U+FFFD.
std::string decode_grpc_message(std::string_view text);

/// The time-out in whole milliseconds followed by "m" ("25000m").
std::string grpc_timeout_text(std::chrono::nanoseconds timeout);

/// The request message frame of an empty message: five zero bytes.
std::string empty_message_frame();

/// Builds the reply from the header fields in arrival order (response headers, then
/// trailers; a later name replaces an earlier one) and the buffered body. Error
/// "history_response_invalid" when status 0 comes with a compressed message, a declared
/// length above 16 MiB, or fewer bytes than declared.
Result<GrpcReply> make_grpc_reply(const std::vector<std::pair<std::string, std::string>>& fields,
                                  std::string_view body);

}  // namespace velmora::game
