#include "app/src/shell/main_page.hpp"
#include "app/src/shell/site_watchdog.hpp"
#include "tests/shell/shell_app.hpp"

namespace velmora::shell::testing {
namespace {

using std::chrono::seconds;

const std::string kStartPage = framework::app_url("index.html");

TEST(SiteFallback, ThePageTravelsFormEncodedInTheStartPagesQuery) {
  struct Case {
    const char* label;
    const char* page;
    const char* expected_path;
  };
  const Case cases[] = {
      {"no query", "https://velmora.app/ja/", "%2Fja%2F"},
      {"query", "https://velmora.app/ja/news?id=7&x", "%2Fja%2Fnews%3Fid%3D7%26x"},
      {"empty query", "https://velmora.app/en/?", "%2Fen%2F%3F"},
      {"escape kept as text", "https://velmora.app/a%20b/", "%2Fa%2520b%2F"},
      {"fragment dropped", "https://velmora.app/intl/en/#top", "%2Fintl%2Fen%2F"},
      {"bare origin", "https://velmora.app", "%2F"},
      {"form-safe bytes stay", "https://velmora.app/a-b_c.d*e~f", "%2Fa-b_c.d*e%7Ef"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(site_fallback_url(kSite1, c.page),
              kStartPage + "?failed=https%3A%2F%2Fvelmora.app&path=" + c.expected_path)
        << c.label;
  }
  EXPECT_EQ(site_fallback_url(kSite2, "https://cn.velmora.app/"),
            kStartPage + "?failed=https%3A%2F%2Fcn.velmora.app&path=%2F");
}

class SiteWatchdog : public ShellApp {
 protected:
  void SetUp() override {
    ShellApp::SetUp();
    start();
  }
  framework::FakeWebView& view() { return *backend->view("main"); }
  ManualClock& clock() { return backend->manual_clock(); }

  /// A load event of `url` in the main window, at the current virtual time; returns once the
  /// watchdog it arms sleeps (its deadline counts from then).
  void load_event(framework::PageLoadKind kind, const std::string& url) {
    const std::size_t sleeping = clock().sleepers();
    view().url = url;
    on_main_page_load(*app, *app->webview("main"), {kind, url});
    ASSERT_TRUE(backend->run_until([&] { return clock().sleepers() > sleeping; })) << "no watchdog armed";
  }
  void started(const std::string& url) { load_event(framework::PageLoadKind::started, url); }
  void finished(const std::string& url) { load_event(framework::PageLoadKind::finished, url); }

  void ready(const std::string& url) {
    ASSERT_TRUE(bridge(url, "ready", object({{"locale", Json("ja")}})).has_value());
  }
  /// Moves virtual time on and lets the woken watchdogs run their course on the main loop.
  void advance(seconds by) {
    clock().advance(by);
    backend->pump();
  }
  /// Waits for the window to be taken back; the fallback URLs it was sent to, in order.
  std::vector<std::string> taken_back(std::size_t count) {
    EXPECT_TRUE(backend->run_until([&] { return view().navigations.size() >= count; })) << "not taken back";
    return view().navigations;
  }
  std::string fallback(const std::string& page) { return *site_fallback_url(kSite1, page); }
};

TEST_F(SiteWatchdog, APageReadyBeforeBothTimeOutsStays) {
  const std::string page = kSite1 + "/jp/ja/";
  started(page);
  advance(seconds(5));
  finished(page);
  advance(seconds(1));
  ready(page);
  advance(seconds(60));
  // The sentinel: a later load that never reports ready is taken back; by then the two
  // earlier watchdogs have long ended.
  const std::string next = kSite1 + "/jp/ja/next/";
  started(next);
  advance(seconds(45));
  EXPECT_EQ(taken_back(1), std::vector<std::string>{fallback(next)});
}

TEST_F(SiteWatchdog, TheStartsWatchdogFiresAt45SecondsThoughTheFinishCameLate) {
  const std::string page = kSite1 + "/intl/en/news?id=7";
  started(page);
  advance(seconds(40));
  finished(page);
  advance(seconds(4));
  EXPECT_TRUE(view().navigations.empty()) << "taken back before 45 s";
  advance(seconds(1));
  EXPECT_EQ(taken_back(1), std::vector<std::string>{fallback(page)});
  // Its ready call 10 s after the finish comes too late; the 15 s watchdog then finds the
  // start page and does nothing.
  advance(seconds(20));
  EXPECT_EQ(view().navigations.size(), 1u);
}

TEST_F(SiteWatchdog, AFinishedPageThatNeverReportsIsTakenBack15SecondsLater) {
  const std::string page = kSite1 + "/intl/en/";
  started(page);
  advance(seconds(2));
  finished(page);
  advance(seconds(14));
  EXPECT_TRUE(view().navigations.empty());
  advance(seconds(1));
  EXPECT_EQ(taken_back(1), std::vector<std::string>{fallback(page)});
}

TEST_F(SiteWatchdog, ANewerLoadMakesTheOlderWatchdogsIdle) {
  const std::string first = kSite1 + "/first/";
  const std::string second = kSite1 + "/second/";
  started(first);
  advance(seconds(10));
  started(second);
  advance(seconds(35));  // the first load's 45 s are up
  advance(seconds(10));  // and the second's
  EXPECT_EQ(taken_back(1), std::vector<std::string>{fallback(second)});
}

TEST_F(SiteWatchdog, AWindowMovedToALocalPageIsLeftAlone) {
  started(kSite1 + "/intl/en/");
  ASSERT_TRUE(backend->navigate_from_page("main", framework::app_url("saves.html")));
  advance(seconds(45));
  const std::string next = kSite1 + "/intl/en/next/";
  started(next);
  advance(seconds(45));
  EXPECT_EQ(taken_back(1), std::vector<std::string>{fallback(next)});
}

// The watchdog asks the window for its address; a load that starts before the answer comes
// has its own watchdog, and the older one must not take that page away.
TEST_F(SiteWatchdog, ALoadStartedWhileTheAddressIsAskedForKeepsItsOwnWatchdog) {
  started(kSite1 + "/intl/en/");
  const std::string next = kSite1 + "/intl/en/next/";
  const std::size_t sleeping = clock().sleepers();
  view().on_next_url_read = [&] {
    view().url = next;
    on_main_page_load(*app, *app->webview("main"), {framework::PageLoadKind::started, next});
  };
  advance(seconds(45));
  ASSERT_TRUE(backend->run_until([&] { return clock().sleepers() >= sleeping; })) << "no watchdog for the newer load";
  // The older watchdog, had it gone on, would take the newer page away at once.
  EXPECT_FALSE(backend->run_until([&] { return !view().navigations.empty(); }, std::chrono::milliseconds(200)));
  advance(seconds(45));
  EXPECT_EQ(taken_back(1), std::vector<std::string>{fallback(next)});
}

// A failed site load leaves the engine showing the page the link was on: the window is
// taken to the start page's failure at once, unless the start page itself was opening it.
TEST_F(SiteWatchdog, AFailedSiteLoadGoesToTheStartPagesFailureAtOnce) {
  struct Case {
    const char* label;
    std::string shown;
    std::string failed;
    std::vector<std::string> expected;
  };
  const std::string save_page = framework::app_url("save.html?key=jp-1");
  const std::vector<Case> cases = {
      {"from a local page", save_page, kSite1 + "/jp/en/events/12/", {fallback(kSite1 + "/jp/en/events/12/")}},
      {"from a site page, to the other origin", kSite1 + "/jp/ja/", kSite2 + "/cn/zh/",
       {*site_fallback_url(kSite2, kSite2 + "/cn/zh/")}},
      {"from the start page", kStartPage + "?choose", kSite1 + "/intl/en/", {}},
      {"not a site page", save_page, "https://elsewhere.example/", {}},
      {"no failure", save_page, "", {}},
  };
  for (const Case& c : cases) {
    view().navigations.clear();
    view().url = c.shown;
    framework::PageLoadEvent event{framework::PageLoadKind::finished, c.shown};
    event.failed_url = c.failed;
    on_main_page_load(*app, *app->webview("main"), event);
    backend->pump();
    EXPECT_EQ(view().navigations, c.expected) << c.label;
  }
}

}  // namespace
}  // namespace velmora::shell::testing
