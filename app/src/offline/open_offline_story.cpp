/*
 * Turns a request for an installed episode into a player opening in two steps.
 * `choose_offline_episode` copies what the opening needs out of the shared library while it holds
 * the lock, then `open_offline_episode` moves those copies into `open_story_player`. The choice
 * owns its chapter, episode and player, so it stays usable once the lock is gone.
 */
#include "app/src/offline/open_offline_story.hpp"

#include <algorithm>
#include <array>

#include "app/src/offline/story_player_open.hpp"

namespace velmora::offline {

std::optional<std::string> supported_locale(const std::optional<std::string>& locale) {
  static constexpr std::array<std::string_view, 5> kLocales = {"en", "ja", "ko", "zh-CN", "zh-TW"};
  if (!locale) return std::nullopt;
  for (std::string_view supported : kLocales) {
    // The match is exact, so "zh" and "EN" both give none.
    if (supported == *locale) return locale;
  }
  return std::nullopt;
}

Result<StoryChoice> choose_offline_episode(OfflineState& state, std::string_view server, std::string_view chapter,
                                           std::string_view episode) {
  auto library = state.library.lock();
  const auto installed = library->chapters.find(chapter_key(server, chapter));
  if (installed == library->chapters.end()) return fail("story_missing");
  auto copy = std::make_shared<const Chapter>(installed->second);
  StoryChoice choice;
  const auto& episodes = copy->package.episodes;
  const auto found = std::find_if(episodes.begin(), episodes.end(), [&](const Episode& e) { return e.id == episode; });
  if (found == episodes.end()) return fail("story_missing");
  choice.episode = *found;
  const std::optional<Player>* chosen = nullptr;
  // Empty slots and slots with another schema are passed over: if pending has a foreign schema and
  // active a usable one, active is chosen.
  for (const auto* slot : {&library->pending, &library->active, &library->previous}) {
    if (*slot && is_usable_player(**slot)) {
      chosen = slot;
      break;
    }
  }
  if (chosen == nullptr) return fail("player_missing");
  // `chosen` points into the locked library, so the player is copied out before the lock ends.
  choice.player = **chosen;
  // Compared by hash, not by slot: a player taken from active also counts as pending when both
  // slots hold the same `sha256`.
  choice.pending = library->pending && library->pending->sha256 == choice.player.sha256;
  choice.chapter = std::move(copy);
  return choice;
}

Result<void> open_offline_episode(const std::shared_ptr<OfflineState>& state, const framework::WindowRef& window,
                                  std::string_view server, std::string_view chapter, std::string_view episode,
                                  std::string locale) {
  auto choice = choose_offline_episode(*state, server, chapter, episode);
  if (!choice) return fail(choice.error());
  return open_story_player(state, window, std::move(choice->chapter), std::move(choice->episode),
                           std::move(choice->player), std::move(locale), choice->pending);
}

}  // namespace velmora::offline
