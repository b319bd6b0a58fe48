/*
 * Checks how a stored story is opened: which episode and player are chosen, which URLs belong to
 * the player, which theme is passed on, and what the watchdog does with a pending player that
 * never reports ready. The watchdog cases open an episode in a headless app and move a manual
 * clock by hand. After 40 seconds without a report the pending player is rejected, the library is
 * saved, and the story reopens with another player or the page goes back with an error mark. Test
 * and watchdog meet in the locked library, the session slot and the ready flag of the session, so
 * the cases wait for the number of sleepers before they move time or judge the outcome.
 */
#include "app/src/offline/open_offline_story.hpp"

#include <gtest/gtest.h>

#include "app/src/offline/story_player_open.hpp"
#include "app/src/offline/story_scheme.hpp"
#include "base/files.hpp"
#include "tests/framework/headless_app.hpp"
#include "tests/offline/offline_fixture.hpp"

namespace velmora::offline {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

TEST(SupportedLocale, Table) {
  // The match is exact: zh-cn is not turned into zh-CN, and an unknown, empty or absent locale
  // gives no value rather than a default.
  const std::pair<std::optional<std::string>, std::optional<std::string>> rows[] = {
      {"ja", "ja"},         {"zh-TW", "zh-TW"},     {"zh-CN", "zh-CN"},   {"en", "en"},
      {"fr", std::nullopt}, {"zh-cn", std::nullopt}, {"", std::nullopt}, {std::nullopt, std::nullopt},
  };
  for (const auto& [input, expected] : rows) {
    SCOPED_TRACE(input.value_or("<none>"));
    EXPECT_EQ(supported_locale(input), expected);
  }
}

TEST(ChooseOfflineEpisode, PlayerChoiceAndErrorOrder) {
  const Player pending = make_player('p');
  const Player active = make_player('a');
  const Player previous = make_player('b');
  // Same digest letter as `pending` but another schema, so a row that uses it shows the effect of
  // the schema alone.
  const Player foreign = make_player('p', "velmora-story-player-v1");
  struct Row {
    const char* label;
    std::optional<Player> pending, active, previous;
    std::string chapter, episode;
    // Either the chosen player with its watched flag, or the error code.
    std::variant<std::pair<Player, bool>, std::string> expected;
  };
  // Usable players are tried in the order pending, active, previous. The watched flag depends on
  // the digest and not on the slot: when a foreign pending p is passed over and the active player
  // is also p, the active one is chosen and still watched. A missing chapter is reported before a
  // missing player.
  const Row rows[] = {
      {"pending preferred and watched", pending, active, previous, "1001", "e1", std::pair(pending, true)},
      {"active when nothing is pending", {}, active, previous, "1001", "e1", std::pair(active, false)},
      {"foreign pending passed over", foreign, active, {}, "1001", "e1", std::pair(active, false)},
      {"foreign pending with the active digest still watches", foreign, make_player('p'), {}, "1001", "e1",
       std::pair(make_player('p'), true)},
      {"only previous", {}, {}, previous, "1001", "e1", std::pair(previous, false)},
      {"chapter missing wins over player missing", {}, {}, {}, "9", "e1", std::string("story_missing")},
      {"episode case matters", pending, {}, {}, "1001", "E1", std::string("story_missing")},
      {"no usable player", foreign, {}, {}, "1001", "e1", std::string("player_missing")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A new root for each row, so no player or chapter of an earlier row can influence the choice.
    OfflineRoot root;
    {
      // The block releases the lock before choose_offline_episode looks into the same library.
      auto library = root.state->library.lock();
      library->pending = row.pending;
      library->active = row.active;
      library->previous = row.previous;
      library->chapters.emplace("jp/1001", make_chapter());
    }
    auto choice = choose_offline_episode(*root.state, "jp", row.chapter, row.episode);
    if (const auto* error = std::get_if<std::string>(&row.expected)) {
      ASSERT_FALSE(choice);
      EXPECT_EQ(choice.error(), *error);
      continue;
    }
    ASSERT_TRUE(choice) << choice.error();
    const auto& [player, watched] = std::get<std::pair<Player, bool>>(row.expected);
    EXPECT_EQ(choice->player, player);
    EXPECT_EQ(choice->pending, watched);
    EXPECT_EQ(choice->episode.id, "e1");
  }
}

TEST(ChooseOfflineEpisode, SessionCopySurvivesDeletion) {
  OfflineRoot root;
  {
    auto library = root.state->library.lock();
    library->active = make_player('a');
    library->chapters.emplace("jp/1001", make_chapter());
  }
  auto choice = choose_offline_episode(*root.state, "jp", "1001", "e1");
  ASSERT_TRUE(choice);
  // The choice holds on to the chapter itself, so a story that is open stays readable when its
  // chapter is deleted from the library.
  root.state->library.lock()->chapters.clear();
  EXPECT_EQ(choice->chapter->package.id, "1001");
}

TEST(StoryPlayerUrl, Table) {
  EXPECT_TRUE(is_story_player_url(story_player_index_url("ab")));
  // Any path below the base counts, and a query or fragment does not matter.
  EXPECT_TRUE(is_story_player_url(framework::scheme_base_url(kStorySchemeName) + "any/path?q#f"));
  // The right scheme with a port or another host is refused, and so is the host localhost under
  // https.
  EXPECT_FALSE(is_story_player_url("velmora-story://localhost:8080/index.html"));
  EXPECT_FALSE(is_story_player_url("velmora-story://other/index.html"));
  EXPECT_FALSE(is_story_player_url("https://localhost/index.html"));
  EXPECT_FALSE(is_story_player_url(framework::app_url("index.html")));
}

TEST(ThemePreference, Table) {
  EXPECT_EQ(theme_from_preference(parse_json(R"({"preference":"dark"})").value()), "dark");
  EXPECT_EQ(theme_from_preference(parse_json(R"({"preference":"light","x":1})").value()), "light");
  // Only the exact values dark and light count. Other spellings, "system", a bare string and null
  // all give no theme, and an extra key does no harm.
  EXPECT_EQ(theme_from_preference(parse_json(R"({"preference":"Dark"})").value()), std::nullopt);
  EXPECT_EQ(theme_from_preference(parse_json(R"({"preference":"system"})").value()), std::nullopt);
  EXPECT_EQ(theme_from_preference(parse_json(R"("dark")").value()), std::nullopt);
  EXPECT_EQ(theme_from_preference(Json()), std::nullopt);
}

// Runs open_offline_episode on a headless app with one chapter, a pending player p to be watched
// and an active player a to fall back on. Cases change the library before open() to get other
// starting points.
class PlayerWatchdog : public framework::testing::HeadlessApp {
 protected:
  Player pending = make_player('p');
  Player active = make_player('a');
  std::shared_ptr<OfflineState> state;
  velmora::testing::TempDir dir;

  void SetUp() override {
    // These two calls come first because the options below point into the backend.
    HeadlessApp::SetUp();
    build();
    OfflineOptions options;
    // The 40 seconds pass only when a case advances this clock, so no case waits in real time.
    options.clock = &backend->manual_clock();
    options.theme_preference = [] { return parse_json(R"({"preference":"dark"})").value(); };
    Library library;
    library.pending = pending;
    library.active = active;
    library.chapters.emplace("jp/1001", make_chapter());
    state = std::make_shared<OfflineState>(dir / "offline-stories", std::move(library), std::move(options));
  }

  framework::FakeWebView& view() { return *backend->view("main"); }

  std::shared_ptr<const PlayerSession> open() {
    EXPECT_TRUE(open_offline_episode(state, *app->window("main"), "jp", "1001", "e1", "ja"));
    // Runs the posted work, so the view has its new URL before a case looks at it. The returned
    // session is the one in the slot at that moment; cases keep it to tell it from a later one.
    backend->pump();
    return state->session.get();
  }

  // Waits for the watchdog to sleep, then moves the virtual clock by `step`.
  void advance(std::chrono::seconds step) {
    // Time moved before the watchdog sleeps would not count toward its delay. The wait expects
    // exactly one sleeper, so a case with two open sessions has to wait for itself.
    ASSERT_TRUE(backend->run_until([&] { return backend->manual_clock().sleepers() == 1; }));
    backend->manual_clock().advance(step);
  }
};

TEST_F(PlayerWatchdog, PendingPlayerThatNeverReportsIsRejectedAfter40Seconds) {
  const auto first = open();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->player, pending);
  EXPECT_EQ(first->theme, "dark");
  EXPECT_EQ(first->locale, "ja");
  // 32 lowercase hex digits, which is 128 bits.
  ASSERT_EQ(first->token.size(), 32u);
  EXPECT_EQ(first->token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(view().url, story_player_index_url(first->token));

  // One second short of the limit. The pump gives an early rejection the chance to show itself
  // before the check.
  advance(39s);
  backend->pump();
  EXPECT_EQ(state->library.lock()->pending, pending);
  // The watchdog is still in the same sleep, so this second completes 39 + 1 = 40 and no new wait
  // for a sleeper is needed.
  backend->manual_clock().advance(1s);
  ASSERT_TRUE(backend->run_until([&] { return !state->library.lock()->pending.has_value(); }));
  // The new session is in the slot before its navigation is posted: wait for both.
  ASSERT_TRUE(backend->run_until([&] {
    const auto current = state->session.get();
    return current && current != first && view().url == story_player_index_url(current->token);
  }));
  backend->pump();

  EXPECT_EQ(state->library.lock()->rejected, pending.sha256);
  // The rejection must be in library.json as well as in memory, or the same player would be
  // pending again after the next load.
  auto saved = parse_library(read_file(state->root / "library.json").value());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->rejected, pending.sha256);
  EXPECT_FALSE(saved->pending);
  const auto reopened = state->session.get();
  EXPECT_EQ(reopened->player, active);
  // The same episode is reopened under a new token, which sets the new session apart from the
  // first.
  EXPECT_NE(reopened->token, first->token);
  EXPECT_EQ(reopened->episode.id, "e1");
  EXPECT_EQ(view().url, story_player_index_url(reopened->token));
  EXPECT_EQ(backend->manual_clock().sleepers(), 0u);  // the fallback runs unwatched
}

TEST_F(PlayerWatchdog, ReadyWithinTheDelayKeepsThePlayer) {
  const auto session = open();
  advance(20s);
  // Set halfway: the watchdog sleeps on and finds the flag when it wakes at 20 + 20 = 40 seconds.
  session->ready.store(true);
  backend->manual_clock().advance(20s);
  // No sleeper left means the watchdog has woken, so the checks below see its decision and not
  // just the time before it.
  ASSERT_TRUE(backend->run_until([&] { return backend->manual_clock().sleepers() == 0; }));
  backend->pump();
  EXPECT_EQ(state->library.lock()->pending, pending);
  EXPECT_EQ(state->session.get(), session);
}

TEST_F(PlayerWatchdog, LeavingThePlayerOrOpeningAnotherStoryStopsIt) {
  open();
  // The view leaves the player while the watchdog sleeps. The player never reported ready, yet it
  // is not rejected, since its page was no longer shown for the full delay.
  ASSERT_TRUE(backend->navigate_from_page("main", framework::app_url("offline-stories.html")));
  backend->pump();
  advance(40s);
  ASSERT_TRUE(backend->run_until([&] { return backend->manual_clock().sleepers() == 0; }));
  backend->pump();
  EXPECT_EQ(state->library.lock()->pending, pending);

  open();
  open();  // the first watchdog finds another token in the slot
  // Both watchdogs must sleep before time moves; advance() would wait for one sleeper and fail
  // here.
  ASSERT_TRUE(backend->run_until([&] { return backend->manual_clock().sleepers() == 2; }));
  // With the slot empty the second watchdog finds no session of its own either, so neither of them
  // may reject the player.
  state->session.set(nullptr);
  backend->manual_clock().advance(40s);
  ASSERT_TRUE(backend->run_until([&] { return backend->manual_clock().sleepers() == 0; }));
  backend->pump();
  EXPECT_EQ(state->library.lock()->pending, pending);
}

TEST_F(PlayerWatchdog, WithoutFallbackThePageGoesBackWithAnErrorMark) {
  // The fixture sets no previous player, so without the active one nothing is left to fall back
  // on.
  state->library.lock()->active.reset();
  open();
  advance(40s);
  ASSERT_TRUE(backend->run_until([&] { return view().url == framework::app_url("offline-stories.html?playerError=1"); }));
  EXPECT_EQ(state->library.lock()->rejected, pending.sha256);
}

TEST_F(PlayerWatchdog, WithoutActiveThePreviousPlayerTakesOver) {
  const Player previous = make_player('b');
  {
    auto library = state->library.lock();
    library->active.reset();
    library->previous = previous;
  }
  const auto first = open();
  advance(40s);
  // Waits for the slot to change, because the replacement session is created some time after the
  // clock moves.
  ASSERT_TRUE(backend->run_until([&] { return state->session.get() != first; }));
  EXPECT_EQ(state->session.get()->player, previous);
  EXPECT_EQ(state->library.lock()->rejected, pending.sha256);
}

TEST_F(PlayerWatchdog, AnotherPendingVersionMeanwhileIsLeftAlone) {
  open();
  const Player newer = make_player('n');
  // The library now has n pending while the open session still runs p. The watchdog may reject
  // only the player it watched, so n stays and no digest is marked as rejected.
  state->library.lock()->pending = newer;
  advance(40s);
  ASSERT_TRUE(backend->run_until([&] { return backend->manual_clock().sleepers() == 0; }));
  backend->pump();
  auto library = state->library.lock();
  EXPECT_EQ(library->pending, newer);
  EXPECT_FALSE(library->rejected);
}

TEST_F(PlayerWatchdog, ActivePlayerRunsUnwatched) {
  state->library.lock()->pending.reset();
  const auto session = open();
  EXPECT_EQ(session->player, active);
  backend->pump();
  // No sleeper after the pump means that no watchdog was started for the active player.
  EXPECT_EQ(backend->manual_clock().sleepers(), 0u);
}

}  // namespace
}  // namespace velmora::offline
