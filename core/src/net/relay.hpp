#pragma once
// Moves bytes both ways between two connected sockets at once.
#include <boost/asio/ip/tcp.hpp>
#include <cstddef>

#include "base/runtime.hpp"

namespace velmora::net {

using tcp = asio::ip::tcp;

/// The buffer of a copying direction, allocated once per direction. Large enough that a bulk
/// transfer costs few system calls; small enough that one read never holds a direction up
/// for long.
inline constexpr std::size_t kRelayBuffer = 65'536;

/// The capacity asked for a splicing direction's pipe: the bytes it moves per step. Four
/// times the default capacity, a quarter of the system calls and wake-ups of a bulk
/// transfer; the proxy bench measured it faster on loopback, for the reference relay too.
/// 64 pages of the user's pipe memory (a soft limit of 16,384 pages by default) per pipe in
/// use or pooled.
inline constexpr std::size_t kSplicePipe = 262'144;

/// Relays until both directions have ended: when one side ends its stream, the sending
/// direction towards the other side is shut down and the other direction goes on. The first
/// read or write failure on either side ends both directions. Both directions run on one
/// strand of the caller's executor. Puts both sockets in non-blocking mode; never throws;
/// the caller closes the sockets afterwards.
///
/// The bytes go from socket to socket through a pipe with splice(2), never through user
/// space; a direction holds a pipe (taken from a small pool of the thread's) only while
/// bytes are in it, so an idle tunnel holds no more descriptors than its two sockets. A
/// direction that cannot have a pipe (out of descriptors) copies as `copy_relay` does.
/// SIGPIPE is never raised: on a thread that does not block it (the network loops do), each
/// splice into a socket blocks it for the call.
Task<void> relay(tcp::socket& a, tcp::socket& b);

/// `relay`'s contract, with every byte copied through a buffer of each direction's.
Task<void> copy_relay(tcp::socket& a, tcp::socket& b);

}  // namespace velmora::net
