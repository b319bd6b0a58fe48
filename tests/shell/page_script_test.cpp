/*
 * Follows the script for the site's pages from small templates, through the filled real source, to
 * the window spec that carries it. The expected strings spell out version 0.4.3 and platform
 * linux, so a new version or a run on another platform needs them changed too.
 */
#include "app/src/shell/page_script.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "framework/src/core/scheme.hpp"
#include "tests/shell/shell_app.hpp"

namespace velmora::shell {
namespace {

TEST(PageScript, FillsEveryPlaceholderAtEveryOccurrence) {
  const std::string filled = fill_page_script(
      "o=__ORIGINS__;v='__VERSION__';p='__PLATFORM__';l='__LOCAL__';again=__ORIGINS__|__VERSION__");
  EXPECT_EQ(filled, std::string(R"(o=["https://velmora.app","https://cn.velmora.app"];v='0.4.3';p='linux';l=')") +
                        framework::app_base_url() + R"(';again=["https://velmora.app","https://cn.velmora.app"]|0.4.3)");
  // A value never becomes a placeholder for a later replacement.
  EXPECT_EQ(fill_page_script("__VERSION____PLATFORM__"), "0.4.3linux");
}

TEST(PageScript, TheFilledSiteScriptGuardsItselfAndNamesItsValues) {
  const std::string filled = fill_page_script(page_script_source());
  // The first double underscore left has to open __VELMORA_IPC__, a name that stays in the filled
  // script. The next one closes it 13 characters on: 2 underscores plus the 11 characters of
  // VELMORA_IPC.
  EXPECT_EQ(filled.find("__"), filled.find("__VELMORA_IPC__")) << "a placeholder was left";
  EXPECT_EQ(filled.find("__", filled.find("__VELMORA_IPC__") + 2), filled.find("__VELMORA_IPC__") + 13);
  const std::string_view expected[] = {
      // The guard comes first: top frame, the two site origins, not installed yet.
      R"(const ORIGINS = ["https://velmora.app","https://cn.velmora.app"];)",
      "const VERSION = '0.4.3';",
      "const PLATFORM = 'linux';",
      "if (window.top !== window || !ORIGINS.includes(location.origin) || window.velmoraApp) return;",
      "' VelmoraApp/' + VERSION",
      R"(const capabilities = ['accountKeysV1', 'saveSnapshotV1', 'songProgressCountsV1', 'appUpdateV1',
    'saveAutomationV1', 'saveAutomationV2', 'offlineQueueV1'];)",
      "window.velmoraApp = Object.freeze(",
  };
  // Each text has to begin after the one before it, which is what proves that the guard runs
  // before anything is installed. LOCAL is checked apart, without a place in this order.
  std::size_t last = 0;
  for (std::string_view text : expected) {
    const std::size_t at = filled.find(text);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_GT(at, last) << text << " is out of order";
    last = at;
  }
  EXPECT_NE(filled.find("const LOCAL = '" + framework::app_base_url() + "';"), std::string::npos);
}

using SiteScript = testing::ShellApp;

TEST_F(SiteScript, TheMainWindowCarriesItForTheSiteOriginsOnly) {
  start();
  const framework::WindowSpec& spec = backend->view("main")->spec;
  EXPECT_EQ(spec.site_scripts, std::vector<std::string>{fill_page_script(page_script_source())});
  // site_scripts is bound to script_origins, whereas init_scripts would put the script into the
  // local pages as well.
  EXPECT_EQ(std::ranges::count(spec.init_scripts, spec.site_scripts.front()), 0) << "the local pages get it too";
  EXPECT_EQ(spec.script_origins, (std::vector<std::string>{testing::kSite1, testing::kSite2}));
}

}  // namespace
}  // namespace velmora::shell
