// The methods that ask the game server for a saved account: player data (kept in the store),
// the box export, the song progress and the gacha history, replied or kept as the hand-over
// value a site page takes once.
#include "app/src/bridge/account_lookup.hpp"
#include "app/src/bridge/bridge_env.hpp"
#include "app/src/bridge/dispatch_table.hpp"
#include "app/src/bridge/page_events.hpp"
#include "core/src/game/gacha_history.hpp"
#include "core/src/game/player_data.hpp"
#include "core/src/game/song_progress.hpp"
#include "core/src/net/system_proxy.hpp"
#include "core/src/saves/account_keys.hpp"
#include "core/src/saves/team_package.hpp"

namespace velmora::bridge {

namespace {

const game::GameNetwork& game_network(const BridgeCall& call) {
  return call.env->game_network ? *call.env->game_network : game::default_game_network();
}

void keep_pending(const BridgeCall& call, PendingValue which, Json value) {
  if (call.env->put_pending) call.env->put_pending(which, std::move(value));
}

Json server_reply(const GameAccount& account) {
  auto label = account_server_label(account);
  JsonObject reply;
  reply.set("server", label ? Json(*label) : Json(nullptr));
  return Json(std::move(reply));
}

Task<Result<Json>> refresh_game_account(const BridgeCall& call) {
  auto account = co_await account_of(call);
  if (!account) co_return fail(account.error());
  // Named first: GCC 12 destroys temporaries of a co_await expression twice.
  auto proxy = net::system_proxy();
  auto fetched = co_await game::fetch_player_data(game_network(call), *account, std::move(proxy));
  if (!fetched) co_return fail(fetched.error());
  auto store = call.env->accounts;
  auto job = [store, fetched = std::move(*fetched)]() mutable { return save_account(*store, std::move(fetched)); };
  auto stored = co_await run_blocking(std::move(job));
  if (!stored) co_return fail(stored.error());
  notify_accounts_changed(call);
  co_return Json(nullptr);
}

Task<Result<Json>> box_account(const BridgeCall& call) {
  auto account = co_await account_of(call);
  if (!account) co_return fail(account.error());
  GameAccount synced = co_await game::sync_player_data(game_network(call), *call.env->accounts, std::move(*account));
  notify_accounts_changed(call);
  JsonObject reply;
  reply.set("text", Json(team_package(synced.documents)));
  reply.set("key", Json(account_key(synced)));
  co_return Json(std::move(reply));
}

Task<Result<Json>> send_box(const BridgeCall& call) {
  auto account = co_await account_of(call);
  if (!account) co_return fail(account.error());
  auto label = account_server_label(*account);
  if (!label) co_return fail("save_import_server");
  GameAccount synced = co_await game::sync_player_data(game_network(call), *call.env->accounts, std::move(*account));
  JsonObject box;
  box.set("server", Json(*label));
  box.set("key", Json(account_key(synced)));
  box.set("text", Json(team_package(synced.documents)));
  keep_pending(call, PendingValue::box_import, Json(std::move(box)));
  co_return server_reply(synced);
}

Task<Result<Json>> song_progress(const BridgeCall& call) {
  auto account = co_await account_of(call);
  if (!account) co_return fail(account.error());
  JsonObject summary = co_await game::fetch_song_progress(game_network(call), *account);
  co_return Json(std::move(summary));
}

Task<Result<Json>> send_song_progress(const BridgeCall& call) {
  auto account = co_await account_of(call);
  if (!account) co_return fail(account.error());
  JsonObject summary = co_await game::fetch_song_progress(game_network(call), *account);
  keep_pending(call, PendingValue::song_progress, Json(std::move(summary)));
  co_return server_reply(*account);
}

// {"key", "files": [{"name", "text"}]} of the account's history.
Task<Result<Json>> gacha_history_files(const BridgeCall& call, const GameAccount& account) {
  auto proxy = net::system_proxy();
  auto file = co_await game::fetch_gacha_history(game_network(call), account, std::move(proxy));
  if (!file) co_return fail(file.error());
  JsonObject entry;
  entry.set("name", Json(std::move(file->name)));
  entry.set("text", Json(std::move(file->text)));
  JsonArray files;
  files.emplace_back(std::move(entry));
  JsonObject reply;
  reply.set("key", Json(account_key(account)));
  reply.set("files", Json(std::move(files)));
  co_return Json(std::move(reply));
}

Task<Result<Json>> gacha_history(const BridgeCall& call) {
  auto account = co_await account_of(call);
  if (!account) co_return fail(account.error());
  co_return co_await gacha_history_files(call, *account);
}

Task<Result<Json>> read_gacha_history(const BridgeCall& call) {
  auto account = co_await account_of(call);
  if (!account) co_return fail(account.error());
  auto history = co_await gacha_history_files(call, *account);
  if (!history) co_return fail(history.error());
  keep_pending(call, PendingValue::gacha_history, std::move(*history));
  co_return server_reply(*account);
}

}  // namespace

void add_game_methods(MethodTable& table) {
  table.emplace("refreshGameAccount", refresh_game_account);
  table.emplace("boxAccount", box_account);
  table.emplace("sendBox", send_box);
  table.emplace("songProgress", song_progress);
  table.emplace("sendSongProgress", send_song_progress);
  table.emplace("gachaHistory", gacha_history);
  table.emplace("readGachaHistory", read_gacha_history);
}

}  // namespace velmora::bridge
