// The saved-account methods of the save pages: the account list and detail, the team
// package, export and removal. Store work runs on the blocking pool; dialogs run on the main
// thread.
#include <chrono>

#include "app/src/bridge/account_lookup.hpp"
#include "app/src/bridge/bridge_args.hpp"
#include "app/src/bridge/bridge_env.hpp"
#include "app/src/bridge/dispatch_table.hpp"
#include "app/src/bridge/page_events.hpp"
#include "app/src/bridge/save_target.hpp"
#include "core/src/accounts/account_summary.hpp"
#include "core/src/saves/export_document.hpp"
#include "core/src/saves/team_package.hpp"

namespace velmora::bridge {

namespace {

Task<Result<Json>> game_accounts_method(const BridgeCall& call) {
  auto store = call.env->accounts;
  auto job = [store] { return game_accounts(*store); };
  co_return co_await run_blocking(std::move(job));
}

Task<Result<Json>> save_detail_method(const BridgeCall& call) {
  auto key = require_str(call.args, "key");
  if (!key) co_return fail(key.error());
  auto store = call.env->accounts;
  auto job = [store, key = std::move(*key)] { return save_detail(*store, key); };
  co_return co_await run_blocking(std::move(job));
}

Task<Result<Json>> team_package_method(const BridgeCall& call) {
  auto account = co_await account_of(call);
  if (!account) co_return fail(account.error());
  co_return Json(team_package(account->documents));
}

Task<Result<Json>> export_game_account(const BridgeCall& call) {
  auto account = co_await account_of(call);
  if (!account) co_return fail(account.error());
  framework::FileDialogOptions options;
  options.title = "Save the game save";
  // Stored profile ids are digits only, so the suggested name stays a plain file name.
  options.file_name = export_file_name(*account);
  options.filters = {{"Game saves", {"*.json"}}};
  const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(call.env->clock->wall_now());
  std::string text = write_json(export_document(*account, now));
  auto written = co_await save_to_chosen_file(call.app, std::move(options), std::move(text));
  if (!written) co_return fail(written.error());
  co_return Json(*written);
}

Task<Result<Json>> delete_game_account(const BridgeCall& call) {
  auto key = require_str(call.args, "key");
  if (!key) co_return fail(key.error());
  auto store = call.env->accounts;
  auto job = [store, key = std::move(*key)] { return store->remove(key); };
  auto removed = co_await run_blocking(std::move(job));
  if (!removed) co_return fail(removed.error());
  notify_accounts_changed(call);
  co_return Json(nullptr);
}

}  // namespace

void add_account_methods(MethodTable& table) {
  table.emplace("gameAccounts", game_accounts_method);
  table.emplace("saveDetail", save_detail_method);
  table.emplace("teamPackage", team_package_method);
  table.emplace("exportGameAccount", export_game_account);
  table.emplace("deleteGameAccount", delete_game_account);
}

}  // namespace velmora::bridge
