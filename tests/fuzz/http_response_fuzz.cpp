// The HTTP/1.1 reply reader of the HTTPS client: everything the server sent until it closed,
// chunked bodies included.
#include <cstddef>
#include <cstdint>
#include <variant>

#include "core/src/net/http_response.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;
using namespace velmora::net;

namespace {

// Low enough for short inputs to exceed, so replies over the limit are exercised too.
constexpr std::size_t kLimit = 2048;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto raw = velmora::fuzz::as_text(data, size);
  auto outcome = interpret_response(raw, "api.example.com", kLimit);
  if (outcome) {
    if (const auto* response = std::get_if<HttpResponse>(&*outcome)) {
      check(response->body.size() <= kLimit);
    } else {
      // A successful outcome that is not a response must be a redirect, and it has to name a
      // target.
      check(!std::get<HttpRedirect>(*outcome).location.empty());
    }
  }
  const auto head_end = raw.find("\r\n\r\n");
  if (head_end != std::string_view::npos) {
    const auto head = raw.substr(0, head_end);
    (void)header_value(head, "content-length");
    (void)is_chunked(header_value(head, "transfer-encoding"));
    // Runs the decoder on whatever follows the blank line, even if the reply was refused above or
    // is not marked as chunked. Chunk framing only adds bytes, so the decoded body cannot be
    // longer than the input.
    auto body = decode_chunked(raw.substr(head_end + 4));
    if (body) check(body->size() <= raw.size());
  }
  return 0;
}
