#include "core/src/accounts/account_summary.hpp"

#include "core/src/accounts/player_figures.hpp"
#include "core/src/saves/account_keys.hpp"
#include "core/src/saves/game_server.hpp"
#include "core/src/saves/player_credentials.hpp"
#include "core/src/saves/player_object.hpp"
#include "core/src/saves/private_fields.hpp"

namespace velmora {
namespace {

Json integer_or_null(std::optional<std::int64_t> value) { return value ? Json(*value) : Json(); }

Json stripped(const StoredDocument* document) {
  if (!document) return Json();
  Json data(document->data);
  remove_private_fields(data);
  return data;
}

const StoredDocument* document_of(const GameAccount& account, DocumentKind kind) {
  auto found = account.documents.find(kind);
  return found == account.documents.end() ? nullptr : &found->second;
}

}  // namespace

Json account_summary(const GameAccount& account) {
  const JsonObject* player = player_object(account.documents);
  auto server = player_id_server(account.profileId);
  auto label = account_server_label(account);
  const StoredDocument* cache = document_of(account, DocumentKind::cache);
  JsonObject out;
  out.set("key", account_key(account));
  out.set("name", account.name ? Json(*account.name) : Json());
  out.set("profileId", account.profileId);
  if (server) out.set("region", game_server_region(*server));
  out.set("server", label ? Json(*label) : Json());
  out.set("rank", integer_or_null(player_rank(player)));
  out.set("favoriteCardId", integer_or_null(favorite_card_id(player)));
  out.set("savedAt", cache && cache->modifiedAt ? Json(epoch_ms(*cache->modifiedAt)) : Json());
  out.set("canRefresh", player_credentials(account.documents).has_value() && server.has_value());
  out.set("release", account.release ? Json(release_package_id(*account.release)) : Json());
  return out;
}

Json save_detail_document(const GameAccount& account) {
  const StoredDocument* cache = document_of(account, DocumentKind::cache);
  Json player;
  Json settings;
  if (cache) {
    JsonObject rest = cache->data;
    if (const JsonObject* found = player_object(account.documents)) player = *found;
    rest.erase("_player");
    settings = std::move(rest);
    remove_private_fields(player);
    remove_private_fields(settings);
  }
  JsonObject out;
  out.set("account", account_summary(account));
  out.set("summary", play_summary(account));
  out.set("release", account.release ? Json(release_package_id(*account.release)) : Json());
  out.set("player", std::move(player));
  out.set("settings", std::move(settings));
  out.set("persist", stripped(document_of(account, DocumentKind::persist)));
  out.set("permanent", stripped(document_of(account, DocumentKind::permanent)));
  return out;
}

Result<Json> game_accounts(AccountStore& store) {
  auto accounts = store.accounts();
  if (!accounts) return fail(accounts.error());
  JsonArray out;
  out.reserve(accounts->size());
  for (const GameAccount& account : *accounts) out.push_back(account_summary(account));
  return Json(std::move(out));
}

Result<Json> save_detail(AccountStore& store, std::string_view key) {
  if (key.empty()) return fail("key");
  auto account = store.find(key);
  if (!account) return fail(account.error());
  if (!*account) return fail("save_not_found");
  return save_detail_document(**account);
}

}  // namespace velmora
