#include "app/src/offline/story_player_open.hpp"

#include "app/src/offline/library_storage.hpp"
#include "app/src/offline/local_url.hpp"
#include "app/src/offline/story_scheme.hpp"
#include "base/crypto.hpp"
#include "framework/src/core/scheme.hpp"

namespace velmora::offline {
namespace {

std::optional<Player> fallback_player(const Library& library) {
  if (library.active && is_usable_player(*library.active)) return library.active;
  if (library.previous && is_usable_player(*library.previous)) return library.previous;
  return std::nullopt;
}

}  // namespace

bool is_story_player_url(std::string_view url) { return framework::is_scheme_url(kStorySchemeName, url); }

std::string story_player_index_url(std::string_view token) {
  // The token is hexadecimal, so its form encoding is the token itself.
  return framework::scheme_base_url(kStorySchemeName) + "index.html?session=" + std::string(token);
}

std::optional<std::string> theme_from_preference(const Json& theme) {
  const Json* preference = theme.find("preference");
  const std::string* text = preference != nullptr ? preference->if_string() : nullptr;
  if (text != nullptr && (*text == "light" || *text == "dark")) return *text;
  return std::nullopt;
}

Result<void> open_story_player(const std::shared_ptr<OfflineState>& state, const framework::WindowRef& window,
                               std::shared_ptr<const Chapter> chapter, Episode episode, Player player,
                               std::string locale, bool watch) {
  auto session = std::make_shared<PlayerSession>();
  session->token = hex_lower(random_bytes(16));
  session->chapter = std::move(chapter);
  session->episode = std::move(episode);
  session->player = std::move(player);
  session->locale = std::move(locale);
  if (state->options.theme_preference) session->theme = theme_from_preference(state->options.theme_preference());
  std::shared_ptr<const PlayerSession> shared = session;
  state->session.set(shared);

  if (!window.webview().post_navigate(story_player_index_url(shared->token))) {
    return fail(std::string(framework::kWindowGone));
  }
  if (watch) spawn(player_watchdog(state, window, std::move(shared)));
  return {};
}

Task<void> player_watchdog(std::shared_ptr<OfflineState> state, framework::WindowRef window,
                           std::shared_ptr<const PlayerSession> session) {
  co_await state->options.clock->sleep(state->options.player_watchdog_delay);

  // The session is checked again once the address is in: while the main thread answers, a
  // newer reading may take the slot and navigate this window to the player, so the address
  // would then be that reading's and not this one's. The second check runs under the
  // library lock (taken before the session slot, as the clean-ups do).
  const auto still_watched = [&] {
    const std::shared_ptr<const PlayerSession> current = state->session.get();
    if (session->ready.load()) return false;
    return current && current->token == session->token;  // else a newer reading replaced it
  };
  if (!still_watched()) co_return;
  const framework::WebViewRef view = window.webview();  // named: see fetch_document
  const auto url = co_await view.url();
  if (!url || !is_story_player_url(*url)) co_return;  // the user has left the player

  std::optional<Player> fallback;
  {
    auto library = state->library.lock();
    if (!still_watched()) co_return;
    if (!library->pending || library->pending->sha256 != session->player.sha256) co_return;
    library->pending.reset();
    library->rejected = session->player.sha256;
    (void)save_library(*state, *library);  // memory keeps the rejection; the next save stores it
    fallback = fallback_player(*library);
  }
  if (!fallback) {
    (void)view.post_navigate(local_url("offline-stories.html?playerError=1"));
    co_return;
  }
  (void)open_story_player(state, window, session->chapter, session->episode, std::move(*fallback), session->locale,
                          false);
}

}  // namespace velmora::offline
