#include "core/src/net/authority.hpp"

#include "base/text.hpp"

namespace velmora::net {

std::optional<std::uint16_t> parse_port(std::string_view text) noexcept {
  auto value = parse_u64(text);
  if (!value || *value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

std::string_view strip_brackets(std::string_view host) noexcept {
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
  return host;
}

Authority split_authority(std::string_view text, std::uint16_t default_port) {
  auto colon = text.rfind(':');
  if (colon != std::string_view::npos) {
    if (auto port = parse_port(text.substr(colon + 1))) return Authority{std::string(text.substr(0, colon)), *port, true};
  }
  return Authority{std::string(text), default_port, false};
}

}  // namespace velmora::net
