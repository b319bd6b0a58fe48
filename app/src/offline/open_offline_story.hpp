#pragma once
// Opening an installed episode for reading (the page's "offlinePlay").
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/src/offline/offline_state.hpp"
#include "base/error.hpp"
#include "framework/src/core/window.hpp"

namespace velmora::offline {

/// The text when it is exactly "en", "ja", "ko", "zh-CN" or "zh-TW"; else none.
std::optional<std::string> supported_locale(const std::optional<std::string>& locale);

/// What an opening hands to the player: a private copy of the chapter, the episode, the
/// player version and whether that version is the untried pending one.
struct StoryChoice {
  std::shared_ptr<const Chapter> chapter;
  Episode episode;
  Player player;
  bool pending = false;
};

/// Under the library lock: the installed chapter "<server>/<chapter>" and its episode
/// ("story_missing"), and the first of pending, active, previous whose schema this
/// application runs ("player_missing"), in that order of checks.
Result<StoryChoice> choose_offline_episode(OfflineState& state, std::string_view server, std::string_view chapter,
                                           std::string_view episode);

/// `choose_offline_episode`, then `open_story_player` with the choice (the watchdog runs when
/// the pending player was chosen). Errors: "story_missing", "player_missing", "window_gone".
Result<void> open_offline_episode(const std::shared_ptr<OfflineState>& state, const framework::WindowRef& window,
                                  std::string_view server, std::string_view chapter, std::string_view episode,
                                  std::string locale);

}  // namespace velmora::offline
