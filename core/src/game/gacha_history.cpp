#include "core/src/game/gacha_history.hpp"

#include <chrono>

#include "base/crypto.hpp"
#include "core/src/game/gacha_history_document.hpp"
#include "core/src/game/session_call.hpp"
#include "core/src/saves/account_keys.hpp"
#include "core/src/saves/game_server.hpp"
#include "core/src/saves/player_credentials.hpp"

namespace velmora::game {

std::string gacha_document_account_key(std::string_view group, std::string_view history_key) {
  std::string seed(group);
  seed += ':';
  seed += history_key;
  return sha256_hex(seed);
}

Task<Result<GachaHistoryFile>> fetch_gacha_history(const GameNetwork& network, const GameAccount& account,
                                                   std::optional<net::ProxyAddress> proxy) {
  auto credentials = player_credentials(account.documents);
  auto server = player_id_server(account.profileId);
  if (!credentials || !server) co_return fail("history_missing_session");
  // Present whenever the profile id names a server.
  std::string history_key = *history_account_key(account);
  std::string method(kGachaHistoryMethod);
  auto reply = co_await session_call(network, *server, std::move(*credentials), std::move(proxy), std::move(method));
  if (!reply) co_return fail(reply.error());

  std::string_view group = game_server_group_name(*server);
  auto now = std::chrono::floor<std::chrono::milliseconds>(network.clock->wall_now());
  auto document = gacha_history_document(as_bytes(reply->payload), group, reply->version,
                                         gacha_document_account_key(group, history_key), UtcTime(now));
  // One code for every unusable reply, whatever the document found wrong.
  if (!document) co_return fail("history_response_invalid");
  co_return GachaHistoryFile{history_key + ".json", write_json(Json(std::move(*document)))};
}

}  // namespace velmora::game
