#pragma once
// Reading an HTTP/1.1 response that was read whole (until the server closed): head and body
// split, status, redirect target, chunked decoding and the body limit. Plain functions over
// bytes; the client in https_client.hpp feeds them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.hpp"

namespace velmora::net {

/// A response other than a redirect. Response headers are not kept.
struct HttpResponse {
  std::uint16_t status = 0;
  std::string body;  // bytes, after chunked decoding
};

/// A 3xx status with its absolute target URL.
struct HttpRedirect {
  std::string location;
};

using HttpOutcome = std::variant<HttpResponse, HttpRedirect>;

/// The value of the first header line (after the status line) whose name equals `name`
/// ignoring ASCII case; name and value are trimmed of white space. None when absent.
std::optional<std::string> header_value(std::string_view head, std::string_view name);

/// True only for a value that is exactly "chunked" ignoring ASCII case.
bool is_chunked(const std::optional<std::string>& value);

/// The body of a chunked transfer coding, or none when the framing is broken (including a
/// body without its zero-size chunk). Chunk extensions and trailers are ignored.
std::optional<std::string> decode_chunked(std::string_view bytes);

/// The outcome of everything the server sent, for a request to `host`. Errors: "response"
/// (no end of head, no readable status), "redirect" (3xx without "location"), "chunked",
/// "size" (body longer than `limit`).
Result<HttpOutcome> interpret_response(std::string_view raw, std::string_view host, std::size_t limit);

}  // namespace velmora::net
