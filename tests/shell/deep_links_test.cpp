#include "app/src/bridge/sign_in.hpp"
#include "app/src/shell/deep_links.hpp"
#include "base/runtime.hpp"
#include "tests/shell/shell_app.hpp"

namespace velmora::shell::testing {
namespace {

const std::string kStartPage = framework::app_url("index.html");
const std::string kSavesPage = framework::app_url("saves.html");

class DeepLinks : public ShellApp {
 protected:
  framework::FakeWebView& view() { return *backend->view("main"); }

  /// The main window shows `url`, loaded from the page.
  void show(const std::string& url) {
    ASSERT_TRUE(backend->navigate_from_page("main", url)) << url;
    backend->pump();
    view().navigations.clear();
    view().actions.clear();
  }

  /// Delivers `url` as the desktop would and lets the loads it starts run.
  void deliver(const std::string& url) {
    backend->deep_link_event(write_json(Json(JsonArray{Json(url)})));
    backend->pump();
  }
};

TEST(DeepLinkPaths, SitePathsFollowTheShownPagesLocale) {
  struct Case {
    const char* label;
    const char* current_path;
    const char* link_path;
    const char* expected;
  };
  const Case cases[] = {
      {"jp/ja page", "/jp/ja/songs/", "/intl/en/gacha-history/", "/intl/ja/gacha-history/"},
      {"zh-TW page", "/intl/zh-TW/", "/intl/en/gacha-history/", "/intl/zh-TW/gacha-history/"},
      {"root page", "/", "/intl/en/gacha-history/", "/intl/en/gacha-history/"},
      {"ko page, query kept", "/intl/ko/news/", "/intl/en/events/?a=1", "/intl/ko/events/?a=1"},
      {"only the first /en/", "/jp/ja/", "/intl/en/guide/en/", "/intl/ja/guide/en/"},
      {"/en/ in the query only", "/jp/ja/", "/x?next=/en/y", "/x?next=/ja/y"},
      {"no /en/ at all", "/jp/ja/", "/intl/english/", "/intl/english/"},
      {"locale compared exactly", "/intl/zh-cn/", "/intl/en/", "/intl/en/"},
      {"later segment", "/a/b/ko", "/intl/en/", "/intl/ko/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(adapt_site_path(c.link_path, locale_segment(c.current_path)), c.expected) << c.label;
  }
}

TEST(DeepLinkPaths, SavesLinksHaveExactlyThatSchemeAndHost) {
  EXPECT_TRUE(is_saves_link("velmora://saves"));
  EXPECT_TRUE(is_saves_link("velmora://saves/any?path#x"));
  EXPECT_FALSE(is_saves_link("velmora://Saves"));
  EXPECT_FALSE(is_saves_link("velmora:saves"));
  EXPECT_FALSE(is_saves_link("https://saves"));
  EXPECT_FALSE(is_saves_link("velmora://saves.example"));
}

TEST_F(DeepLinks, AnEventWithOneBadElementIsDroppedWhole) {
  start();
  show(kSite1 + "/intl/en/");
  backend->deep_link_event(R"(["velmora://saves","velmora://gacha-history","not a url"])");
  backend->deep_link_event(R"(["velmora://saves",7])");
  backend->deep_link_event(R"({"url":"velmora://saves"})");
  backend->deep_link_event("velmora://saves");
  backend->pump();
  EXPECT_TRUE(view().navigations.empty());
  EXPECT_EQ(state().pending.lock()->page, std::nullopt);
  EXPECT_EQ(state().pending_path.get(), std::nullopt);

  // A good event is handled in array order: the last site path wins.
  backend->deep_link_event(R"(["velmora://gacha-history","https://velmora.app/intl/en/events/"])");
  backend->pump();
  ASSERT_EQ(view().navigations.size(), 2u);
  EXPECT_EQ(view().navigations[1], kSite1 + "/intl/en/events/");
}

TEST_F(DeepLinks, ASavesLinkOpensTheSavesPageWithoutFocusAndIsClearedByItsLoad) {
  start();
  show(kSite1 + "/jp/ja/");
  deliver("velmora://saves");
  ASSERT_EQ(view().navigations, std::vector<std::string>{kSavesPage});
  EXPECT_EQ(view().url, kSavesPage);
  EXPECT_TRUE(view().actions.empty()) << "the window was focused";
  EXPECT_EQ(state().pending.lock()->page, std::nullopt) << "loading saves.html clears the pending page";
}

TEST_F(DeepLinks, SitePathsOpenOnTheShownOriginOrWaitForTheStartPage) {
  start();
  // The start page is shown: parked, nothing opened.
  deliver("velmora://gacha-history");
  EXPECT_TRUE(view().navigations.empty());
  EXPECT_EQ(state().pending_path.get(), "/intl/en/gacha-history/");

  // A site page is shown: a link of the other origin opens its path on the shown one, the
  // fragment dropped, and the window is focused.
  state().pending_path.set(std::nullopt);
  show(kSite1 + "/intl/ko/news/");
  deliver(kSite2 + "/intl/en/events/?a=1#top");
  EXPECT_EQ(view().navigations, std::vector<std::string>{kSite1 + "/intl/ko/events/?a=1"});
  EXPECT_EQ(view().actions, std::vector<std::string>{"focus"});
  EXPECT_EQ(state().pending_path.get(), std::nullopt);
}

TEST_F(DeepLinks, LinksOutsideTheTableDoNothing) {
  start();
  show(kSite1 + "/intl/en/");
  for (const char* url : {"velmora://Saves", "velmora://other", "velmora:saves", "velmora://auth",
                          "https://other.example/intl/en/", "https://velmora.app.example/", "http://velmora.app/"}) {
    deliver(url);
    EXPECT_TRUE(view().navigations.empty()) << url;
    EXPECT_TRUE(view().actions.empty()) << url;
  }
  EXPECT_EQ(state().pending.lock()->page, std::nullopt);
  EXPECT_EQ(state().pending_path.get(), std::nullopt);
}

TEST_F(DeepLinks, AnAuthLinkCompletesTheWaitingSignInWithTheWholeLink) {
  start();
  auto channel = std::make_shared<bridge::SignInChannel>(runtime_executor(), 1);
  state().sign_in_waiter->store(channel);
  const std::string link = "velmora://auth/done?state=abc&code=1#f";
  deliver(link);
  std::optional<std::string> received;
  ASSERT_TRUE(channel->try_receive([&](boost::system::error_code, std::string url) { received = std::move(url); }));
  EXPECT_EQ(received, link);
  EXPECT_EQ(state().sign_in_waiter->take(), nullptr) << "the slot is left empty";
}

TEST_F(DeepLinks, StartLinksAreParkedForTheStartPage) {
  args = {"/usr/bin/velmora", "velmora://gacha-history"};
  start();
  EXPECT_EQ(state().pending_path.get(), "/intl/en/gacha-history/");
  auto info = invoke(kStartPage, "launch_info", object({{"locale", Json("ja")}}));
  ASSERT_TRUE(info.has_value()) << info.error();
  EXPECT_EQ(*info->find("path"), Json("/intl/en/gacha-history/"));
}

TEST_F(DeepLinks, PendingPageLooksAtTheStartLinksOnceAndHandsThePageOutOnce) {
  args = {"/usr/bin/velmora", "velmora://saves"};
  start();
  // The start link was parked at setup and the start page's own load took it; the first
  // call still finds the saves link among the current links.
  EXPECT_EQ(bridge(kStartPage, "pendingPage"), Json("saves.html"));
  EXPECT_EQ(bridge(kStartPage, "pendingPage"), Json()) << "the current links are looked at once";
  EXPECT_TRUE(state().pending.lock()->launch_links_checked);

  // A later saves link (the window's load of saves.html clears it; park it again by hand as
  // a link delivered before the window existed would be).
  state().pending.lock()->page = "saves.html";
  EXPECT_EQ(bridge(kSite1 + "/intl/en/", "pendingPage"), Json("saves.html"));
  EXPECT_EQ(bridge(kSite1 + "/intl/en/", "pendingPage"), Json());
}

}  // namespace
}  // namespace velmora::shell::testing
