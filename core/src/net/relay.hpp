#pragma once
// Copies bytes both ways between two connected sockets at once.
#include <boost/asio/ip/tcp.hpp>

#include "base/runtime.hpp"

namespace velmora::net {

/// Buffer of each direction.
inline constexpr std::size_t kRelayBuffer = 8'192;

/// Relays until both directions have ended: when one side ends its stream, the sending
/// direction towards the other side is shut down and the other direction goes on. The first
/// read or write failure on either side ends both directions. Never throws; the caller
/// closes the sockets afterwards.
Task<void> relay(asio::ip::tcp::socket& a, asio::ip::tcp::socket& b);

}  // namespace velmora::net
