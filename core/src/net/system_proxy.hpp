#pragma once
// The system's HTTPS proxy, as host and port. Read from the environment ("HTTPS_PROXY",
// "https_proxy", "ALL_PROXY", "all_proxy", in that order), then from the platform's own
// settings (on Linux the desktop's, through GIO's proxy resolver). Never fails: every
// problem means "no proxy".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::net {

struct ProxyAddress {
  std::string host;  // an IPv6 literal without its brackets
  std::uint16_t port = 0;
  friend bool operator==(const ProxyAddress&, const ProxyAddress&) = default;
};

/// Reads the environment (and the platform's settings) afresh on every call; any thread.
/// Waits at most about two seconds for the platform's settings (see `registry_proxy`).
std::optional<ProxyAddress> system_proxy();

/// One proxy value: white space trimmed, a leading "http://" dropped (no other scheme), cut at
/// the first "/", user information before the last "@" dropped, split at the last ":" into
/// host (brackets removed at both ends) and a port of 0 to 65535 ("+" allowed). None when
/// there is no ":" or the port does not read.
std::optional<ProxyAddress> parse_proxy_value(std::string_view value);

}  // namespace velmora::net
