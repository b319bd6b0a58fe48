#include "core/src/game/player_data.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include "core/src/game/player_lists.hpp"
#include "core/src/game/session_call.hpp"
#include "core/src/saves/game_server.hpp"
#include "core/src/saves/player_credentials.hpp"
#include "core/src/saves/player_object.hpp"

namespace velmora::game {
namespace {

// Every master id the save lists must still be there: a reply that does not match the save
// never overwrites it.
bool keeps_saved_ids(const JsonObject* saved, const JsonObject& fresh, std::string_view key) {
  auto saved_ids = collect_master_ids(saved ? saved->find(key) : nullptr);
  if (saved_ids.empty()) return true;
  auto fresh_ids = collect_master_ids(fresh.find(key));
  return std::includes(fresh_ids.begin(), fresh_ids.end(), saved_ids.begin(), saved_ids.end());
}

}  // namespace

Task<Result<GameAccount>> fetch_player_data(const GameNetwork& network, const GameAccount& account,
                                            std::optional<net::ProxyAddress> proxy) {
  auto credentials = player_credentials(account.documents);
  auto server = player_id_server(account.profileId);
  if (!credentials || !server) co_return fail("no_session");
  std::string method(kGetPlayerData);
  auto reply = co_await session_call(network, *server, std::move(*credentials), std::move(proxy), std::move(method));
  if (!reply) co_return fail(reply.error());

  auto fresh = fresh_player_object(as_bytes(reply->payload));
  if (!fresh) co_return fail(fresh.error());
  const JsonObject* saved = player_object(account.documents);
  if (!keeps_saved_ids(saved, *fresh, "_memberCards") || !keeps_saved_ids(saved, *fresh, "_supportCards")) {
    co_return fail("player_data_unrecognized");
  }
  if (fresh->find("_memberCards")->as_array().empty()) co_return fail("player_data_unrecognized");

  JsonObject merged = saved ? *saved : JsonObject{};
  for (auto& [key, value] : *fresh) merged.set(key, std::move(value));
  JsonObject data;
  if (auto cache = account.documents.find(DocumentKind::cache); cache != account.documents.end()) {
    data = cache->second.data;
  }
  data.set("_player", Json(std::move(merged)));
  GameAccount result = account;
  auto now = std::chrono::floor<std::chrono::milliseconds>(network.clock->wall_now());
  document_map_insert(result.documents, DocumentKind::cache, StoredDocument{std::move(data), UtcTime(now)});
  co_return result;
}

Task<GameAccount> sync_player_data(const GameNetwork& network, AccountStore& store, GameAccount account) {
  if (!player_credentials(account.documents)) co_return account;
  auto proxy = net::system_proxy();
  auto fetched = co_await fetch_player_data(network, account, std::move(proxy));
  if (!fetched) co_return account;
  // Named first: GCC 12 destroys a lambda written inside a co_await expression twice.
  auto store_job = [&store, fetched = std::move(*fetched)]() mutable { return save_account(store, std::move(fetched)); };
  auto stored = co_await run_blocking(std::move(store_job));
  if (!stored) co_return account;
  co_return std::move(*stored);
}

}  // namespace velmora::game
