#pragma once
// Copies bytes both ways between two connected sockets at once.
#include <boost/asio/ip/tcp.hpp>
#include <cstddef>

#include "base/runtime.hpp"

namespace velmora::net {

using tcp = asio::ip::tcp;

/// Buffer of each direction, allocated once per direction. Large enough that a bulk transfer
/// costs few system calls; small enough that one read never holds a direction up for long.
inline constexpr std::size_t kRelayBuffer = 65'536;

/// Relays until both directions have ended: when one side ends its stream, the sending
/// direction towards the other side is shut down and the other direction goes on. The first
/// read or write failure on either side ends both directions. Both directions run on one
/// strand of the caller's executor. Puts both sockets in non-blocking mode; never throws;
/// the caller closes the sockets afterwards.
Task<void> relay(tcp::socket& a, tcp::socket& b);

}  // namespace velmora::net
