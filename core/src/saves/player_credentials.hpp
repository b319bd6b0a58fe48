#pragma once
// The game-server session values a save holds.
#include <optional>
#include <string>

#include "core/src/saves/game_account.hpp"

namespace velmora {

/// Sent unchanged as the metadata "x-player-id", "x-player-credential" and, when present,
/// "x-device-id".
struct PlayerCredentials {
  std::string playerId;
  std::string authorizationKey;
  std::optional<std::string> deviceId;
};

/// The persist document's "_certification": "_playerId" and "_authorizationKey" must be
/// non-empty strings; "_deviceId" is taken when it is a non-empty string. None without a
/// persist document or without a "_certification" object.
std::optional<PlayerCredentials> player_credentials(const DocumentMap& documents);

}  // namespace velmora
