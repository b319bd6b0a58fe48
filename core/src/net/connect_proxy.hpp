#pragma once
// The local HTTP proxy of the main web view: one accepted connection at a time, a CONNECT
// tunnel or an absolute-form "http://" request, relayed to an upstream chosen by the route
// state. TLS is never terminated here.
//
// The shell owns the listener: it binds "127.0.0.1:0" and, for every accepted connection,
// starts `serve_proxy_connection` as a detached task with its own copy of the route state.
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "core/src/net/route_state.hpp"

namespace velmora::net {

/// The replies to a CONNECT (39 and 47 bytes).
inline constexpr std::string_view kConnectEstablished = "HTTP/1.1 200 Connection Established\r\n\r\n";
inline constexpr std::string_view kConnectFailed = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";

/// Serves one client connection until it is finished; every failure closes it. A client
/// whose address is not loopback is closed at once, and one that has not sent a complete
/// request head within `head_limit` is closed without a reply.
Task<void> serve_proxy_connection(tcp::socket client, RouteState route);

/// The upstream for (host, port): through the upstream proxy when one is set; else, for a
/// product host on port 443 with the direct route on, through the selected addresses; else
/// straight through the dialer. The error is the failure's text.
Task<Result<tcp::socket>> open_upstream(const RouteState& route, std::string host, std::uint16_t port);

/// A stream to `proxy` over which the tunnel to (host, port) is open: a 2xx reply to our
/// CONNECT. Error "proxy" for another status or a reply head over 8,192 bytes.
Task<Result<tcp::socket>> tunnel_through_proxy(const Dialer& dialer, const ProxyAddress& proxy, std::string host,
                                               std::uint16_t port);

/// Races connections to the first three selected addresses (started `worker_spacing` apart,
/// each limited to `worker_connect_limit`), starting a background selection when the
/// snapshot is stale; the first stream that connects wins and later ones are closed. With
/// no winner: a background selection when the snapshot was fresh, then a plain connection.
Task<Result<tcp::socket>> race_direct_route(const RouteState& route, std::string host, std::uint16_t port);

}  // namespace velmora::net
