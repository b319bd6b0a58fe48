#include "core/src/game/game_connection.hpp"

#include <algorithm>

#include "base/timeout.hpp"
#include "core/src/net/connect_proxy.hpp"

namespace velmora::game {
namespace {

constexpr std::uint16_t kGamePort = 443;

Task<std::optional<net::tcp::socket>> connect_one(const GameNetwork& network, net::tcp::endpoint address) {
  auto connected = co_await network.dialer->connect(address.address().to_string(), address.port());
  if (!connected) co_return std::nullopt;
  co_return std::move(*connected);
}

Task<std::optional<net::tcp::socket>> connect_direct(const GameNetwork& network, std::string host) {
  auto system = co_await network.resolve(host);
  order_ipv4_first(system);
  if (auto socket = co_await connect_any(network, system)) co_return socket;
  auto answer = co_await network.doh(host);
  std::vector<net::tcp::endpoint> fresh;
  for (const auto& address : answer) {
    if (std::find(system.begin(), system.end(), address) == system.end()) fresh.push_back(address);
  }
  co_return co_await connect_any(network, std::move(fresh));
}

Task<std::optional<net::tcp::socket>> connect_tunnel(const GameNetwork& network, net::ProxyAddress proxy,
                                                     std::string host) {
  auto tunnel = co_await net::tunnel_through_proxy(*network.dialer, proxy, std::move(host), kGamePort);
  if (!tunnel) co_return std::nullopt;
  co_return std::move(*tunnel);
}

Task<std::optional<net::tcp::socket>> connect_phase(const GameNetwork& network, std::string host,
                                                    std::optional<net::ProxyAddress> proxy) {
  if (proxy) co_return co_await connect_tunnel(network, std::move(*proxy), std::move(host));
  co_return co_await connect_direct(network, std::move(host));
}

}  // namespace

void order_ipv4_first(std::vector<net::tcp::endpoint>& addresses) {
  std::stable_partition(addresses.begin(), addresses.end(),
                        [](const net::tcp::endpoint& e) { return e.address().is_v4(); });
}

Task<std::optional<net::tcp::socket>> connect_any(const GameNetwork& network,
                                                  std::vector<net::tcp::endpoint> addresses) {
  for (const auto& address : addresses) {
    auto attempt = co_await with_timeout(connect_one(network, address), network.address_limit, *network.clock);
    if (attempt && *attempt) co_return std::move(**attempt);
  }
  co_return std::nullopt;
}

Task<Result<net::TlsStream>> connect_game_server(const GameNetwork& network, GameServer server,
                                                 std::optional<net::ProxyAddress> proxy) {
  const std::string& host = game_endpoint(network, server);
  auto phase = co_await with_timeout(connect_phase(network, host, std::move(proxy)), network.connect_phase_limit,
                                     *network.clock);
  if (!phase || !*phase) co_return fail("history_network_error");
  // The server's ALPN choice is not examined: the HTTP/2 preface follows in any case, and a
  // server that does not speak it fails the call there.
  auto stream = co_await net::tls_connect(std::move(**phase), *network.tls, host);
  if (!stream) co_return fail("history_network_error");
  co_return std::move(*stream);
}

}  // namespace velmora::game
