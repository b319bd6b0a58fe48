#pragma once
// The local proxy listener: the main web view sends its traffic through an HTTP proxy on
// 127.0.0.1 inside the application. Opened once during setup; every accepted connection is
// handed, on a task of its own, to the network routes' tunnel handler with a copy of the
// route state (copies share the direct-route switch, so a later switch reaches every
// connection). No lock, no thread of its own: the listener is a task on the runtime's
// workers, and each connection is a task pinned to one of the runtime's network loops.
#include <cstdint>
#include <optional>

#include <boost/asio/ip/tcp.hpp>

#include "base/runtime.hpp"
#include "core/src/net/route_state.hpp"

namespace velmora::shell {

using tcp = boost::asio::ip::tcp;

/// Where the listener binds: 127.0.0.1, port 0 (the system picks a free port).
tcp::endpoint local_proxy_endpoint();

/// Binds `at` and listens (backlog 128), non-blocking, and starts `serve_local_proxy` as a
/// detached task. The bound port; none when binding, listening or reading the local address
/// failed (the socket is then closed and no task started). Main thread, during setup.
std::optional<std::uint16_t> spawn_local_proxy(net::RouteState route, const tcp::endpoint& at = local_proxy_endpoint());

/// The accept loop, forever: each accepted connection runs `serve_proxy_connection` as its
/// own detached task on the next network loop, with a fresh route-state copy; the peer address is dropped and the loop
/// never waits for a connection. A failed accept is dropped and accepting goes on (after a
/// short pause, so a process out of descriptors does not spin).
Task<void> serve_local_proxy(tcp::acceptor listener, net::RouteState route);

}  // namespace velmora::shell
