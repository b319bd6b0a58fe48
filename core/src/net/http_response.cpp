#include "core/src/net/http_response.hpp"

#include <limits>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "core/src/net/authority.hpp"

namespace velmora::net {
namespace {

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::optional<std::uint64_t> parse_hex_u64(std::string_view text) noexcept {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) return std::nullopt;
    value = (value << 4) | digit;
  }
  return value;
}

}  // namespace

std::optional<std::string> header_value(std::string_view head, std::string_view name) {
  bool first = true;
  std::size_t start = 0;
  while (start <= head.size()) {
    std::size_t end = head.find('\n', start);
    std::string_view line = head.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? head.size() + 1 : end + 1;
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      first = false;
      continue;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (equals_ascii_nocase(trim_white_space(line.substr(0, colon)), name)) {
      return std::string(trim_white_space(line.substr(colon + 1)));
    }
  }
  return std::nullopt;
}

bool is_chunked(const std::optional<std::string>& value) {
  return value && equals_ascii_nocase(*value, "chunked");
}

std::optional<std::string> decode_chunked(std::string_view bytes) {
  std::string out;
  for (;;) {
    if (bytes.size() < 2) return std::nullopt;
    auto line_end = bytes.find("\r\n");
    if (line_end == std::string_view::npos) return std::nullopt;
    std::string_view line = bytes.substr(0, line_end);
    if (!is_valid_utf8(line)) return std::nullopt;
    line = trim_white_space(line.substr(0, line.find(';')));
    auto size = parse_hex_u64(line);
    if (!size) return std::nullopt;
    bytes.remove_prefix(line_end + 2);
    if (*size == 0) return out;
    if (bytes.size() < *size) return std::nullopt;
    out.append(bytes.substr(0, *size));
    if (bytes.size() - *size < 2) return std::nullopt;
    bytes.remove_prefix(*size + 2);
  }
}

Result<HttpOutcome> interpret_response(std::string_view raw, std::string_view host, std::size_t limit) {
  auto head_end = raw.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return fail("response");
  std::string head = utf8_lossy(raw.substr(0, head_end));
  std::string_view body = raw.substr(head_end + 4);
  auto words = split_white_space(head);
  if (words.size() < 2) return fail("response");
  auto status = parse_port(words[1]);
  if (!status) return fail("response");
  if (*status >= 300 && *status <= 399) {
    auto location = header_value(head, "location");
    if (!location) return fail("redirect");
    if (location->size() >= 8 && location->starts_with("https://")) return HttpOutcome(HttpRedirect{*location});
    return HttpOutcome(HttpRedirect{"https://" + std::string(host) + *location});
  }
  std::string decoded;
  if (is_chunked(header_value(head, "transfer-encoding"))) {
    auto chunks = decode_chunked(body);
    if (!chunks) return fail("chunked");
    decoded = std::move(*chunks);
  } else {
    decoded = std::string(body);
  }
  if (decoded.size() > limit) return fail("size");
  return HttpOutcome(HttpResponse{*status, std::move(decoded)});
}

}  // namespace velmora::net
