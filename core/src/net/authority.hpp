#pragma once
// Host-and-port texts as they appear in proxy values, CONNECT targets and status lines.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::net {

/// Reads a port: an optional single "+" then ASCII digits only, 0 to 65535.
std::optional<std::uint16_t> parse_port(std::string_view text) noexcept;

struct Authority {
  std::string host;
  std::uint16_t port = 0;
  bool port_given = false;  // the port was read from the text, not defaulted
  friend bool operator==(const Authority&, const Authority&) = default;
};

/// `host` without every "[" and "]" at its start and its end.
std::string_view strip_brackets(std::string_view host) noexcept;

/// When `text` holds ":" and what follows the last ":" reads as a port: the part before it
/// and that port. Otherwise the whole text and `default_port`.
Authority split_authority(std::string_view text, std::uint16_t default_port);

}  // namespace velmora::net
