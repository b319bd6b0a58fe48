#pragma once
// How network code opens TCP connections. Every client of this folder takes a `Dialer` as a
// constructor parameter: production passes `system_dialer()`, tests pass one that maps
// (host, port) pairs to loopback servers, so no test ever reaches the internet.
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <system_error>

#include "base/runtime.hpp"

namespace velmora::net {

using tcp = asio::ip::tcp;
using ConnectResult = std::expected<tcp::socket, boost::system::error_code>;

class Dialer {
 public:
  virtual ~Dialer() = default;
  /// Connects to `host` (a DNS name or an IP literal) and `port`, on the executor of the
  /// calling coroutine. A name is resolved and its addresses are tried in order; the outcome
  /// is the first connected socket or the last error. No time limit of its own; cancelling
  /// the awaiting coroutine abandons the attempt.
  virtual Task<ConnectResult> connect(std::string host, std::uint16_t port) const = 0;
};

/// The system resolver and plain TCP connects. Shared, stateless.
std::shared_ptr<const Dialer> system_dialer();

}  // namespace velmora::net
