/*
 * Pins the two scripts that tell the page about changes, first by their exact length and then by
 * their delivery through the headless backend, where pump() runs the queued work and the main
 * view's eval_log shows what arrived and in which order.
 */
#include "app/src/bridge/bridge_call.hpp"
#include "app/src/bridge/page_events.hpp"
#include "tests/shell/shell_app.hpp"

namespace velmora::shell::testing {
namespace {

TEST(PageEventScripts, AreTheExactOneLiners) {
  EXPECT_EQ(bridge::kOfflinePagesScript.size(), 58u);
  EXPECT_EQ(bridge::kAccountsChangedScript.size(), 48u);
}

TEST_F(ShellApp, PageEventsReachTheMainWindowWhateverItShows) {
  start();
  ASSERT_TRUE(backend->navigate_from_page("main", kSite2 + "/intl/en/"));
  bridge::notify_offline_pages(*app);
  bridge::notify_accounts_changed(*app->webview("main"));
  backend->pump();
  EXPECT_EQ(backend->view("main")->eval_log,
            (std::vector<std::string>{std::string(bridge::kOfflinePagesScript),
                                      std::string(bridge::kAccountsChangedScript)}));
  // A web view that is gone loses the event quietly.
  bridge::notify_accounts_changed(framework::WebViewRef("gone", app->weak()));
  backend->pump();
  // Still 2, the pair from above: the call for the label "gone" neither failed nor reached the
  // main view.
  EXPECT_EQ(backend->view("main")->eval_log.size(), 2u);
}

}  // namespace
}  // namespace velmora::shell::testing
