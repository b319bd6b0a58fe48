#pragma once
// A saved account refreshed with the player's current lists from the game server, and the
// forgiving form that also stores the result.
#include <optional>
#include <string_view>

#include "core/src/accounts/account_store.hpp"
#include "core/src/game/game_network.hpp"
#include "core/src/net/system_proxy.hpp"
#include "core/src/saves/game_account.hpp"

namespace velmora::game {

inline constexpr std::string_view kGetPlayerData = "app.player.PlayerService/GetPlayerData";

/// Asks the account's server for the player data with the save's session values (one session
/// call) and gives a copy of `account` whose cache document (an empty one when there was
/// none) has "_player" set to the saved player object merged with the fresh lists, and
/// `modifiedAt` the network clock's current time. `account` is not changed; it and `network`
/// must outlive the call.
/// Errors: "no_session" (no session values, or the profile id names no server; nothing is
/// sent), the session call's codes, "history_response_invalid" (see `fresh_player_object`),
/// "player_data_unrecognized" (the fresh member or support cards lack a saved master id, or
/// there are no fresh member cards).
Task<Result<GameAccount>> fetch_player_data(const GameNetwork& network, const GameAccount& account,
                                            std::optional<net::ProxyAddress> proxy);

/// Reads the system proxy, fetches and stores the refreshed account in `store` (on the blocking
/// pool), giving the stored account. Every failure gives `account` back unchanged; without
/// session values nothing is read or sent. `network` and `store` must outlive the call.
Task<GameAccount> sync_player_data(const GameNetwork& network, AccountStore& store, GameAccount account);

}  // namespace velmora::game
