/*
 * Checks how the main window treats navigations and page loads. The first test puts URLs straight
 * through navigation_rule; the others start the shell on a fake backend, navigate as the page
 * would and look at the window's URL, the opener's log and the shared state. That state is the
 * pending page, the current page, the site load record and the offline story session. Some effects
 * only arrive later, so tests pump the backend or wait for the log before checking them.
 */
#include "app/src/offline/player_session.hpp"
#include "app/src/offline/story_player_open.hpp"
#include "app/src/shell/main_page.hpp"
#include "tests/shell/shell_app.hpp"

namespace velmora::shell::testing {
namespace {

const std::string kStartPage = framework::app_url("index.html");

TEST(NavigationRules, FirstMatchingRuleDecides) {
  using enum NavigationRule;
  struct Case {
    std::string url;
    NavigationRule expected;
  };
  const Case cases[] = {
      {offline::story_player_index_url("0123456789abcdef0123456789abcdef"), allow},
      {"https://velmora.app/intl/en/", allow},
      {"https://cn.velmora.app/jp/ja/?x=1", allow},
      {"data:text/html,<p>x</p>", allow},  // as the engine reports it, "<" unescaped
      {"DATA:,x", allow},
      {"blob:https://velmora.app/0b7e", allow},
      {"about:blank", allow},
      {"asset://localhost/a.png", allow},
      {framework::app_url("saves.html"), allow},
      {"https://app.invalid/index.html", allow},  // the local pages' host, any scheme
      {"velmora://saves", deep_link},
      {"velmora:nothing", deep_link},
      {"mailto:help@velmora.app", open_outside},
      {"https://other.example/page", open_outside},
      {"http://velmora.app/intl/en/", open_outside},
      {"https://velmora.app:8443/", open_outside},
      {"file:///etc/passwd", deny},
      {"ftp://velmora.app/x", deny},
      {"velmora-cover://localhost/0a1b", deny},
      {"not a url", deny},
  };
  for (const Case& c : cases) EXPECT_EQ(navigation_rule(c.url), c.expected) << c.url;
}

class MainPage : public ShellApp {
 protected:
  framework::FakeWebView& view() { return *backend->view("main"); }

  /// Waits until the opener recorded `count` entries.
  std::vector<framework::RecordingOpener::Entry> opened(std::size_t count) {
    // Waits for at least `count` entries, so callers compare the whole log to catch extra ones. On
    // a timeout the check fails but the log so far is still returned.
    EXPECT_TRUE(backend->run_until([&] { return backend->opener_log().log().size() >= count; }));
    return backend->opener_log().log();
  }
};

TEST_F(MainPage, OutsideLinksOpenInTheBrowserAndTheWindowStays) {
  start();
  ASSERT_TRUE(backend->navigate_from_page("main", kSite1 + "/intl/en/"));
  EXPECT_FALSE(backend->navigate_from_page("main", "https://other.example/guide?a=1#b"));
  EXPECT_FALSE(backend->navigate_from_page("main", "mailto:help@velmora.app"));
  // These two are refused like the links above but must leave no entry in the opener's log.
  EXPECT_FALSE(backend->navigate_from_page("main", "file:///etc/passwd"));
  EXPECT_FALSE(backend->navigate_from_page("main", "ftp://velmora.app/x"));
  // Leaving the allowed pages without the user, by a redirect or by the page's own script,
  // is cancelled without a browser window.
  ASSERT_TRUE(backend->navigate_from_page("main", kSite1 + "/intl/en/news/",
                                          {.redirect_to = std::string("https://video.example/embed/1")}));
  // The redirect was cancelled but the page that tried it stays loaded.
  EXPECT_EQ(view().url, kSite1 + "/intl/en/news/");
  // The same kinds of link as above, an https page and a mailto address, are opened only when the
  // user started the navigation.
  EXPECT_FALSE(backend->navigate_from_page("main", "https://ads.example/landing", {.user_gesture = false}));
  EXPECT_FALSE(backend->navigate_from_page("main", "mailto:ads@ads.example", {.user_gesture = false}));
  // The sentinel: once this link is recorded every earlier one would have been too.
  EXPECT_FALSE(backend->navigate_from_page("main", "https://last.example/"));
  const std::vector<framework::RecordingOpener::Entry> expected = {
      {"open", "https://other.example/guide?a=1#b"}, {"open", "mailto:help@velmora.app"}, {"open", "https://last.example/"}};
  auto log = opened(3);
  // Both lists are sorted by target, so the order in which the openings were recorded does not
  // matter.
  std::ranges::sort(log, {}, &framework::RecordingOpener::Entry::target);
  auto sorted = expected;
  std::ranges::sort(sorted, {}, &framework::RecordingOpener::Entry::target);
  EXPECT_EQ(log, sorted);
}

TEST_F(MainPage, AVelmoraLinkInTheWindowIsADeepLink) {
  start();
  ASSERT_TRUE(backend->navigate_from_page("main", kSite1 + "/intl/en/"));
  // Also without the user: a sign-in ends with the site redirecting to one.
  EXPECT_FALSE(backend->navigate_from_page("main", "velmora://saves", {.user_gesture = false}));
  // The navigation itself was refused above; the saves page comes from a separate load that the
  // link sets off, and no browser is involved.
  backend->pump();
  EXPECT_EQ(view().url, framework::app_url("saves.html"));
  EXPECT_TRUE(backend->opener_log().log().empty());
}

TEST_F(MainPage, TheStartPageOpensThePendingPageOnceItHasLoaded) {
  start();
  // Parked after start(), so that the navigation below, and not the load of the start page during
  // startup, is what picks it up.
  state().pending.lock()->page = "saves.html";
  ASSERT_TRUE(backend->navigate_from_page("main", kStartPage));
  backend->pump();
  // The list holds the shell's own navigations; the page's move to the start page just above is
  // not in it.
  EXPECT_EQ(view().navigations, std::vector<std::string>{framework::app_url("saves.html")});
  EXPECT_EQ(view().url, framework::app_url("saves.html"));
  EXPECT_EQ(state().pending.lock()->page, std::nullopt);

  // Any load of saves.html clears it, also one that only starts.
  state().pending.lock()->page = "saves.html";
  // Called directly to deliver a start with no finish after it, so the clearing cannot be credited
  // to a finished load.
  on_main_page_load(*app, *app->webview("main"), {framework::PageLoadKind::started, framework::app_url("saves.html")});
  EXPECT_EQ(state().pending.lock()->page, std::nullopt);
}

TEST_F(MainPage, LoadsRecordTheCurrentPageAndCountOnlySiteLoads) {
  start();
  // Later checks are relative to this value, so loads already counted during startup do not
  // matter.
  const std::uint64_t before = state().site_load.lock()->generation;
  ASSERT_TRUE(backend->navigate_from_page("main", kSite2 + "/jp/ja/"));
  EXPECT_EQ(state().current_page.get(), kSite2 + "/jp/ja/");
  EXPECT_EQ(state().site_load.lock()->generation, before + 1);
  // Set by hand so that a reset by one of the next two loads would show; both must leave it true.
  state().site_load.lock()->is_ready = true;
  ASSERT_TRUE(backend->navigate_from_page("main", framework::app_url("offline-stories.html")));
  ASSERT_TRUE(backend->navigate_from_page("main", offline::story_player_index_url("00")));
  // The current page follows every load here, including the player's, while the generation moves
  // only for site pages.
  EXPECT_EQ(state().current_page.get(), offline::story_player_index_url("00"));
  EXPECT_EQ(state().site_load.lock()->generation, before + 1) << "local pages and the player are not site loads";
  EXPECT_TRUE(state().site_load.lock()->is_ready);
}

TEST_F(MainPage, AFinishedLoadOfAnyOtherPageEndsTheStorySession) {
  start();
  // The test keeps its own reference, so emptying the shared slot does not destroy the session and
  // the same pointer can be put back later.
  auto session = std::make_shared<offline::PlayerSession>();
  *state().offline->session.lock() = session;
  ASSERT_TRUE(backend->navigate_from_page("main", offline::story_player_index_url("00")));
  EXPECT_EQ(*state().offline->session.lock(), session) << "the player's own loads keep it";
  // Sent by hand because a full navigation also finishes, which would hide whether the start alone
  // had ended the session.
  on_main_page_load(*app, *app->webview("main"), {framework::PageLoadKind::started, framework::app_url("offline-stories.html")});
  EXPECT_EQ(*state().offline->session.lock(), session) << "a start keeps it";
  ASSERT_TRUE(backend->navigate_from_page("main", framework::app_url("offline-stories.html")));
  EXPECT_EQ(*state().offline->session.lock(), nullptr);

  *state().offline->session.lock() = session;
  // The slot was emptied by the local page above and refilled just before this, so the null below
  // is the work of the site page.
  ASSERT_TRUE(backend->navigate_from_page("main", kSite1 + "/intl/en/"));
  EXPECT_EQ(*state().offline->session.lock(), nullptr) << "a finished site page ends it too";
}

}  // namespace
}  // namespace velmora::shell::testing
