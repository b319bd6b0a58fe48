#pragma once
// The client version a game server expects ("x-client-version"): the base metadata of every
// call, the check of a recommended version, and the discovery that learns it with an
// unauthenticated call sending "0.0.0".
#include <optional>
#include <string>
#include <string_view>

#include "core/src/game/grpc_call.hpp"

namespace velmora::game {

/// ("x-platform", "Android") for jp only, then ("x-client-version", version).
HeaderList grpc_metadata(GameServer server, std::string_view version);

/// At most 32 bytes splitting at "." into 2 to 5 parts of one or more ASCII digits.
bool is_valid_client_version(std::string_view text) noexcept;

/// Asks `server` for its recommended version (at most two calls) and stores it in
/// `network.versions`. Errors: "history_network_error", "history_response_invalid",
/// "history_service_unavailable", "history_version_unavailable".
Task<Result<std::string>> discover_client_version(const GameNetwork& network, GameServer server,
                                                  std::optional<net::ProxyAddress> proxy);

}  // namespace velmora::game
