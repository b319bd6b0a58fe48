#pragma once
// The request heads the local proxy accepts, as plain functions over bytes: finding the end
// of a head, and reading a CONNECT target or an absolute-form "http://" request from it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace velmora::net {

/// Largest count of bytes read without finding the end of the head.
inline constexpr std::size_t kMaxRequestHead = 16'384;

struct HeadNeedsMore {};
struct HeadTooLong {};
/// Length of the complete head (through the first CR LF CR LF), or that more bytes are needed,
/// or that the head is too long. Matches reading byte by byte and, after each byte, accepting
/// a head that ends there, else refusing once more than `kMaxRequestHead` bytes were read.
using HeadScan = std::variant<std::size_t, HeadNeedsMore, HeadTooLong>;
HeadScan scan_request_head(std::string_view buffered) noexcept;

/// A CONNECT request: tunnel to host and port (default 443; brackets removed when a port
/// was given).
struct ConnectRequest {
  std::string host;
  std::uint16_t port = 443;
  friend bool operator==(const ConnectRequest&, const ConnectRequest&) = default;
};

/// An absolute-form "http://" request: the upstream and the head to send it, in which the
/// first occurrence of the target is replaced by the path (query included, "/" when none).
struct ForwardRequest {
  std::string host;
  std::uint16_t port = 80;
  std::string head;
  friend bool operator==(const ForwardRequest&, const ForwardRequest&) = default;
};

/// What to do with a complete head: tunnel, forward, or close without a reply (monostate:
/// origin form, other targets, an empty head).
using ProxyRequest = std::variant<std::monostate, ConnectRequest, ForwardRequest>;
ProxyRequest parse_proxy_request(std::string_view head);

/// True when `host` equals one of `product_hosts` or ends with "." and one of them; bytes
/// compared exactly (no case folding, no trailing dot removed).
bool matches_product_host(std::string_view host, std::span<const std::string> product_hosts) noexcept;

}  // namespace velmora::net
