#pragma once
// Opening the story player: the `PlayerSession` with its secret token, the session slot, the
// navigation of the calling window to the player's start page, and the watchdog that rejects
// a pending player version which never reports ready.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/src/offline/catalog_records.hpp"
#include "app/src/offline/library_file.hpp"
#include "app/src/offline/offline_state.hpp"
#include "app/src/offline/player_record.hpp"
#include "base/error.hpp"
#include "base/runtime.hpp"
#include "framework/src/core/window.hpp"

namespace velmora::offline {

/// True when `url` is on the story scheme's origin (scheme and host exactly, no port); path,
/// query and fragment play no part.
bool is_story_player_url(std::string_view url);

/// The player's start page for a session token: the story scheme's "index.html?session=<token>".
std::string story_player_index_url(std::string_view token);

/// "light" or "dark" from the stored "theme" preference ({"preference": "dark"}); none for
/// anything else.
std::optional<std::string> theme_from_preference(const Json& theme);

/// Makes a new session (16 random bytes as the token, the theme preference, `ready` false),
/// puts it into the session slot in place of any earlier one, and asks the window's web view
/// to load the player's start page. With `watch` it also starts `player_watchdog`.
/// Errors: "window_gone" when the navigation cannot be handed to the main thread (the new
/// session then stays in the slot and no watchdog starts). Any thread; waits for nothing.
Result<void> open_story_player(const std::shared_ptr<OfflineState>& state, const framework::WindowRef& window,
                               std::shared_ptr<const Chapter> chapter, Episode episode, Player player,
                               std::string locale, bool watch);

/// After the watchdog delay on the state's clock: when `session` is still the one in the
/// slot, has not reported ready and the window still shows the player, the pending version
/// it plays is rejected (pending := none, rejected := its digest, saved; a failed save is
/// ignored) and the episode reopens with the active or previous player, or the window goes
/// back to "offline-stories.html?playerError=1" when there is none. Reports nothing.
Task<void> player_watchdog(std::shared_ptr<OfflineState> state, framework::WindowRef window,
                           std::shared_ptr<const PlayerSession> session);

}  // namespace velmora::offline
