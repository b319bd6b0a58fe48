#include "core/src/game/grpc_reply.hpp"

#include "base/url.hpp"
#include "base/utf8.hpp"

namespace velmora::game {

bool is_plain_header_value(std::string_view value) noexcept {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

std::optional<std::uint32_t> parse_grpc_status(std::string_view text) noexcept {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFF'FFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string decode_grpc_message(std::string_view text) { return utf8_lossy(percent_decode_lenient(text)); }

std::string grpc_timeout_text(std::chrono::nanoseconds timeout) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count()) + "m";
}

std::string empty_message_frame() { return std::string(5, '\0'); }

Result<GrpcReply> make_grpc_reply(const std::vector<std::pair<std::string, std::string>>& fields,
                                  std::string_view body) {
  GrpcReply reply;
  for (const auto& [name, value] : fields) {
    if (is_plain_header_value(value)) reply.headers[name] = value;
  }
  if (auto it = reply.headers.find("grpc-status"); it != reply.headers.end()) {
    reply.status = parse_grpc_status(it->second);
  }
  if (auto it = reply.headers.find("grpc-message"); it != reply.headers.end()) {
    reply.message = decode_grpc_message(it->second);
  }
  if (reply.status == 0u && body.size() >= 5) {
    if (body[0] != '\0') return fail("history_response_invalid");
    std::size_t length = 0;
    for (std::size_t i = 1; i < 5; ++i) length = (length << 8) | static_cast<unsigned char>(body[i]);
    if (length > kMessageLimit || body.size() - 5 < length) return fail("history_response_invalid");
    // Bytes after the first message are not read.
    reply.payload.assign(body.substr(5, length));
  }
  return reply;
}

}  // namespace velmora::game
