#pragma once
// What the pages are shown of a saved account: the account summary, the play summary and
// the save detail document.
//
// Summary members, in this order: "key", "name" (text or null), "profileId", "region"
// (absent when the id names no game server), "server" ("jp", "intl" or null), "rank",
// "favoriteCardId", "savedAt" (epoch ms of the cache document or null), "canRefresh",
// "release" (package id or null).
// "rank" is the "_player"."_rank" integer; "favoriteCardId" the "_favoriteMemberCardId",
// else the "_lastLiveDeckLeaderMemberCardId", of "_player", when it is an id above 0; each
// null otherwise (player_figures.hpp).
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "core/src/accounts/account_store.hpp"
#include "core/src/accounts/play_summary.hpp"

namespace velmora {

Json account_summary(const GameAccount& account);

/// {"account", "summary" (play_summary.hpp), "release", "player", "settings", "persist",
/// "permanent"}: the four save parts without their private members (private_fields.hpp),
/// null when missing.
Json save_detail_document(const GameAccount& account);

/// "gameAccounts": the summaries in the store's order.
Result<Json> game_accounts(AccountStore& store);

/// "saveDetail": errors "key" (empty key), "save_not_found", or the store's error text.
Result<Json> save_detail(AccountStore& store, std::string_view key);

}  // namespace velmora
