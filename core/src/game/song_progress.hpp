#pragma once
// The song-progress summary of a saved account: clear marks per song and difficulty, and the
// mission counters, asked of the game server only when the save holds none.
#include "base/json.hpp"
#include "core/src/game/game_network.hpp"
#include "core/src/saves/game_account.hpp"

namespace velmora::game {

/// {"marks": {"l.{song id}.{difficulty index}": level 1 to 3 from the cleared status (10, 20,
/// 30 or more)}, "missionCounters": [...], "key":
/// `account_key`, "server": "jp", "intl" or null}. The saved "_missionCounters" objects are
/// kept with every number value turned into its text; when there are none, the server is
/// asked (system proxy, one session call) and a failure adds "countError": "no_session",
/// a session-call code or "history_response_invalid". Never fails; `account` and `network`
/// must outlive the call.
Task<JsonObject> fetch_song_progress(const GameNetwork& network, const GameAccount& account);

}  // namespace velmora::game
