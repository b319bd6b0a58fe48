#pragma once
// The game's regional servers and how a player id names one.
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora {

/// The game server of a player, held as one byte.
enum class GameServer : std::uint8_t { jp = 0, tw = 1, en = 2, kr = 3 };

/// "jp", "global-hmt", "global-en", "global-kr".
std::string_view game_server_group_name(GameServer server) noexcept;

/// Display text of the server's region: "JP", "TW/HK/MO", "EN Regions", "KR".
std::string_view game_server_region(GameServer server) noexcept;

/// The server of an 11-digit ASCII player id by its first digit ('5' jp, '2' tw, '3' en,
/// '4' kr); none for any other text.
std::optional<GameServer> player_id_server(std::string_view profile_id) noexcept;

}  // namespace velmora
