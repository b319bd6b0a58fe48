#include "core/src/saves/account_keys.hpp"

#include "base/text.hpp"
#include "core/src/saves/game_server.hpp"

namespace velmora {

std::optional<std::string_view> account_server_label(const GameAccount& account) noexcept {
  const std::string& id = account.profileId;
  if (id.size() == 11 && is_ascii_digits(id)) {
    switch (id.front()) {
      case '5': return "jp";
      case '2':
      case '3':
      case '4': return "intl";
      default: break;
    }
  }
  if (account.release) return *account.release == Release::jp ? "jp" : "intl";
  return std::nullopt;
}

std::string account_key(const GameAccount& account) {
  std::string key(account_server_label(account).value_or("null"));
  key += '-';
  key += account.profileId;
  return key;
}

std::optional<std::string> history_account_key(const GameAccount& account) {
  auto server = player_id_server(account.profileId);
  if (!server) return std::nullopt;
  std::string seed(account_server_label(account).value_or("unknown"));
  seed += ':';
  seed += account.profileId;
  std::string key = sha256_hex(seed);
  key += '-';
  key += game_server_group_name(*server);
  return key;
}

}  // namespace velmora
