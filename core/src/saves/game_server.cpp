#include "core/src/saves/game_server.hpp"

#include "base/text.hpp"

namespace velmora {

std::string_view game_server_group_name(GameServer server) noexcept {
  switch (server) {
    case GameServer::jp: return "jp";
    case GameServer::tw: return "global-hmt";
    case GameServer::en: return "global-en";
    case GameServer::kr: return "global-kr";
  }
  return "jp";
}

std::string_view game_server_region(GameServer server) noexcept {
  switch (server) {
    case GameServer::jp: return "JP";
    case GameServer::tw: return "TW/HK/MO";
    case GameServer::en: return "EN Regions";
    case GameServer::kr: return "KR";
  }
  return "JP";
}

std::optional<GameServer> player_id_server(std::string_view profile_id) noexcept {
  if (profile_id.size() != 11 || !is_ascii_digits(profile_id)) return std::nullopt;
  switch (profile_id.front()) {
    case '5': return GameServer::jp;
    case '2': return GameServer::tw;
    case '3': return GameServer::en;
    case '4': return GameServer::kr;
    default: return std::nullopt;
  }
}

}  // namespace velmora
