#pragma once
// Everything the game-server client needs from outside: the regional endpoints, trust, how
// TCP connections are opened and names resolved, the clock and the time limits, and the
// client-version cache. Production uses `default_game_network()`; tests build their own with
// loopback seams and millisecond limits.
#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "core/src/net/dialer.hpp"
#include "core/src/net/route_state.hpp"  // AddressLookup
#include "core/src/net/tls_config.hpp"
#include "core/src/saves/game_server.hpp"

namespace velmora::game {

/// The client version each game server asked for, learned by a discovery. Any thread; the
/// lock is held only for one lookup, insertion or removal.
class ClientVersionCache {
 public:
  [[nodiscard]] std::optional<std::string> find(GameServer server) const;
  void store(GameServer server, std::string version);
  void remove(GameServer server);

 private:
  mutable std::mutex mutex_;
  std::map<GameServer, std::string> versions_;
};

struct GameNetwork {
  /// Host of each regional endpoint, indexed by `GameServer`; always port 443. The same
  /// name is the CONNECT target, the TLS server name and the HTTP/2 authority.
  std::array<std::string, 4> endpoints;
  net::TlsConfigPtr tls;                      // none: grpc_tls_config()
  std::shared_ptr<const net::Dialer> dialer;  // none: system_dialer()
  net::AddressLookup resolve;                 // none: the system resolver on the blocking pool
  net::AddressLookup doh;                     // none: doh_resolve
  Clock* clock = nullptr;                     // none: system_clock()
  std::shared_ptr<ClientVersionCache> versions;  // none: a fresh cache
  Clock::duration connect_phase_limit = std::chrono::seconds(20);
  Clock::duration address_limit = std::chrono::seconds(6);
  /// Added to a call's request time-out to give its deadline after the TLS handshake.
  Clock::duration deadline_grace = std::chrono::seconds(5);
  std::chrono::nanoseconds discovery_timeout = std::chrono::seconds(10);
  std::chrono::nanoseconds session_timeout = std::chrono::seconds(25);
};

/// `network` with every empty seam given its production value.
GameNetwork complete_game_network(GameNetwork network);

/// The production network: the fixed endpoints, built-in roots, system resolver, DNS over
/// HTTPS, real clock, and the one process-wide client-version cache.
const GameNetwork& default_game_network();

/// The host of `server` in `network`.
const std::string& game_endpoint(const GameNetwork& network, GameServer server);

}  // namespace velmora::game
