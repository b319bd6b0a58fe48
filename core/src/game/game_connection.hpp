#pragma once
// The connection of one game-server call: TCP to the player's regional endpoint, through the
// user's HTTPS proxy when there is one or else directly by address (the system resolver
// first, DNS over HTTPS second), then TLS offering "h2". Nothing is pooled or reused.
#include <optional>
#include <vector>

#include "base/error.hpp"
#include "core/src/game/game_network.hpp"
#include "core/src/net/system_proxy.hpp"

namespace velmora::game {

/// The first address of `addresses` that connects, tried one at a time in order, each
/// limited to `network.address_limit`; none when all fail (at once for an empty list).
Task<std::optional<net::tcp::socket>> connect_any(const GameNetwork& network,
                                                  std::vector<net::tcp::endpoint> addresses);

/// Every IPv4 address before every IPv6 address, each family in its given order.
void order_ipv4_first(std::vector<net::tcp::endpoint>& addresses);

/// A TLS stream to the endpoint of `server`. Resolving, connecting, the proxy tunnel and DNS
/// over HTTPS together are limited to `network.connect_phase_limit`; the handshake follows
/// it. With a proxy the game host is never resolved here. The only error is
/// "history_network_error". Dropping the coroutine closes whatever was opened.
Task<Result<net::TlsStream>> connect_game_server(const GameNetwork& network, GameServer server,
                                                 std::optional<net::ProxyAddress> proxy);

}  // namespace velmora::game
