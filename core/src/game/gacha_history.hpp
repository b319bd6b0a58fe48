#pragma once
// A saved account's gacha history from the game server, as the file the product site reads.
#include <optional>
#include <string>
#include <string_view>

#include "core/src/game/game_network.hpp"
#include "core/src/net/system_proxy.hpp"
#include "core/src/saves/game_account.hpp"

namespace velmora::game {

inline constexpr std::string_view kGachaHistoryMethod = "app.gacha.GachaService/History";

/// The document's file: "{history account key}.json", and the compact JSON text.
struct GachaHistoryFile {
  std::string name;
  std::string text;
};

/// The document's "accountKey": `sha256_hex` of "{group}:{history account key}".
std::string gacha_document_account_key(std::string_view group, std::string_view history_key);

/// Asks the account's server for its history (one session call with the save's session
/// values) and builds the document with the client version the call succeeded with and the
/// network clock's time. `account` and `network` must outlive the call.
/// Errors: "history_missing_session" (no session values, or the profile id names no server;
/// nothing is sent), the session call's codes, "history_response_invalid" (the reply gave no
/// document).
Task<Result<GachaHistoryFile>> fetch_gacha_history(const GameNetwork& network, const GameAccount& account,
                                                   std::optional<net::ProxyAddress> proxy);

}  // namespace velmora::game
