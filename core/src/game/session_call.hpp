#pragma once
// The authenticated call for a saved player: the client version from the cache or a
// discovery, the player's session values as metadata, one rediscovery when the server asks
// for a client update, and every outcome mapped to a success or one short code.
#include <optional>
#include <string>

#include "core/src/game/client_version.hpp"
#include "core/src/saves/player_credentials.hpp"

namespace velmora::game {

struct SessionReply {
  std::string payload;  // the reply message
  std::string version;  // the client version the successful request carried
};

/// Errors: "history_network_error", "history_response_invalid",
/// "history_service_unavailable", "history_session_expired", and a discovery's codes
/// ("history_version_unavailable" among them).
Task<Result<SessionReply>> session_call(const GameNetwork& network, GameServer server, PlayerCredentials credentials,
                                        std::optional<net::ProxyAddress> proxy, std::string method);

}  // namespace velmora::game
