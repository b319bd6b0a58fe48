#include "core/src/game/game_network.hpp"

#include <boost/asio/io_context.hpp>

#include "core/src/net/doh.hpp"

namespace velmora::game {
namespace {

// Supplied by the game's operators; kept here so every other part names a server only by
// its `GameServer`.
const std::array<std::string, 4> kGameEndpoints = {
    "api.jp.velmora-game.net",
    "api.tw.velmora-game.net",
    "api.en.velmora-game.net",
    "api.kr.velmora-game.net",
};

Task<std::vector<net::tcp::endpoint>> system_resolve(std::string host) {
  auto job = [host] {
    asio::io_context io;
    net::tcp::resolver resolver(io);
    boost::system::error_code error;
    auto results = resolver.resolve(host, "443", net::tcp::resolver::numeric_service, error);
    std::vector<net::tcp::endpoint> endpoints;
    // A resolver failure counts as an empty list.
    if (!error) {
      for (const auto& entry : results) endpoints.push_back(entry.endpoint());
    }
    return endpoints;
  };
  co_return co_await run_blocking(std::move(job));
}

}  // namespace

std::optional<std::string> ClientVersionCache::find(GameServer server) const {
  std::lock_guard lock(mutex_);
  auto it = versions_.find(server);
  if (it == versions_.end()) return std::nullopt;
  return it->second;
}

void ClientVersionCache::store(GameServer server, std::string version) {
  std::lock_guard lock(mutex_);
  versions_[server] = std::move(version);
}

void ClientVersionCache::remove(GameServer server) {
  std::lock_guard lock(mutex_);
  versions_.erase(server);
}

GameNetwork complete_game_network(GameNetwork network) {
  for (std::size_t i = 0; i < network.endpoints.size(); ++i) {
    if (network.endpoints[i].empty()) network.endpoints[i] = kGameEndpoints[i];
  }
  if (!network.tls) network.tls = net::grpc_tls_config();
  if (!network.dialer) network.dialer = net::system_dialer();
  if (!network.resolve) network.resolve = system_resolve;
  if (!network.doh) network.doh = net::doh_resolve;
  if (!network.clock) network.clock = &system_clock();
  if (!network.versions) network.versions = std::make_shared<ClientVersionCache>();
  return network;
}

const GameNetwork& default_game_network() {
  static const GameNetwork network = complete_game_network({});
  return network;
}

const std::string& game_endpoint(const GameNetwork& network, GameServer server) {
  return network.endpoints[static_cast<std::size_t>(server)];
}

}  // namespace velmora::game
