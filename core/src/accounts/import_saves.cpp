#include "core/src/accounts/import_saves.hpp"

#include "core/src/saves/account_keys.hpp"

namespace velmora {

Result<Json> import_saves(AccountStore& store, ScanResult scan, const AccountsChanged& notify_accounts_changed) {
  JsonArray keys;
  std::optional<Error> failure;
  for (auto& entry : scan.accounts) {
    auto saved = save_account(store, std::move(entry.second));
    if (!saved) {
      failure = saved.error();
      break;
    }
    keys.emplace_back(account_key(*saved));
  }
  if ((!failure || !keys.empty()) && notify_accounts_changed) notify_accounts_changed();
  if (failure) return fail(std::move(*failure));
  JsonObject reply;
  reply.set("keys", std::move(keys));
  reply.set("unreadable", static_cast<std::uint64_t>(scan.unreadable));
  return Json(std::move(reply));
}

}  // namespace velmora
