#include "app/src/pages/page_serving.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/src/pages/security_policy.hpp"
#include "app/src/pages/site_origins.hpp"
#include "base/files.hpp"
#include "tools/page_check.hpp"

namespace velmora::pages {
namespace {

// From the build, not from __FILE__: a compiler cache may make that path relative.
const std::filesystem::path kPages = std::filesystem::path(VELMORA_PAGES_DIR);

std::string source_file(const std::string& name) {
  auto text = read_file(kPages / name);
  EXPECT_TRUE(text.has_value()) << name;
  return text.value_or("");
}

std::optional<std::string> header(const framework::SchemeResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::vector<std::string> script_sources(const std::string& policy) {
  const std::size_t at = policy.find("script-src ");
  if (at == std::string::npos) return {};
  std::size_t end = policy.find(';', at);
  if (end == std::string::npos) end = policy.size();
  std::vector<std::string> words;
  std::string rest = policy.substr(at + 11, end - at - 11);
  for (std::size_t i = 0; i < rest.size();) {
    const std::size_t next = std::min(rest.find(' ', i), rest.size());
    if (next > i) words.push_back(rest.substr(i, next - i));
    i = next + 1;
  }
  return words;
}

class PageServing : public ::testing::Test {
 protected:
  const PageTable& table = embedded_page_table();
  const std::string configured = configured_security_policy(SITE_ORIGINS);

  framework::SchemeResponse answer(std::string_view url) const {
    return answer_page_request(table, configured, url);
  }
  std::string expected_policy(std::string_view key) const {
    std::vector<std::string_view> hashes(table.script_file_hashes.begin(), table.script_file_hashes.end());
    for (std::string_view hash : table.script_hashes_of(key)) hashes.push_back(hash);
    return page_security_policy(configured, hashes);
  }
};

TEST_F(PageServing, TableHoldsTheSixteenFiles) {
  const std::vector<std::string> names = {
      "index.html", "saves.html", "save.html", "import.html", "offline-stories.html",
      "app.js", "strings.js", "save-detail-tabs.js", "scrollable-tabs.js", "history-help.js",
      "offline-stories.js", "app.css", "icons.svg", "logo.svg", "release-bushimo.svg",
      "release-bilibili.svg"};
  ASSERT_EQ(table.pages.size(), names.size());
  for (const std::string& name : names) {
    const EmbeddedPage* page = table.find("/" + name);
    ASSERT_NE(page, nullptr) << name;
    EXPECT_LT(page->data.size(), page->plain_size + 64) << name;
  }
  EXPECT_EQ(table.script_file_hashes.size(), 6u);
}

TEST_F(PageServing, AnswersFromTheTable) {
  struct Row {
    const char* label;
    const char* url;
    const char* file;          // the file whose bytes come back
    const char* content_type;
    const char* policy_of;     // key whose page policy is sent, or nullptr for none
  };
  const Row rows[] = {
      {"bare origin", "velmora-app://localhost/", "index.html", "text/html", "/index.html"},
      {"bare path", "/", "index.html", "text/html", "/index.html"},
      {"empty path", "", "index.html", "text/html", "/index.html"},
      {"failure query", "velmora-app://localhost/index.html?failed=https%3A%2F%2Fvelmora.app&path=%2Fen%2F",
       "index.html", "text/html", "/index.html"},
      {"chooser query", "/index.html?choose", "index.html", "text/html", "/index.html"},
      {"name without extension", "/saves", "saves.html", "text/html", "/saves.html"},
      {"trailing slash", "/saves/", "saves.html", "text/html", "/saves.html"},
      {"query and fragment", "/save.html?key=a%2Fb&from=saves#top", "save.html", "text/html", "/save.html"},
      {"percent-encoded name", "/offline%2Dstories.html", "offline-stories.html", "text/html",
       "/offline-stories.html"},
      {"unknown page", "/nope.html", "index.html", "text/html", "/index.html"},
      {"unknown script keeps its type", "/nope.js", "index.html", "text/javascript", "/index.html"},
      {"invalid UTF-8 escape", "/%FF%FE", "index.html", "text/html", "/index.html"},
      {"folder index", "/sub/", "index.html", "text/html", "/index.html"},
      {"module", "/app.js", "app.js", "text/javascript", nullptr},
      {"texts", "/strings.js", "strings.js", "text/javascript", nullptr},
      {"style sheet", "/app.css", "app.css", "text/css", nullptr},
      {"sprite with fragment", "/icons.svg#arrow_back", "icons.svg", "image/svg+xml", nullptr},
      {"emblem", "/release-bilibili.svg", "release-bilibili.svg", "image/svg+xml", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const framework::SchemeResponse response = answer(row.url);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, source_file(row.file));
    EXPECT_EQ(header(response, "Content-Type"), std::optional<std::string>(row.content_type));
    if (row.policy_of) {
      EXPECT_EQ(header(response, "Content-Security-Policy"), expected_policy(row.policy_of));
    } else {
      EXPECT_EQ(header(response, "Content-Security-Policy"), std::nullopt);
    }
  }
}

TEST_F(PageServing, EachPagePolicyAdmitsExactlyItsScripts) {
  std::vector<std::string> file_hashes;
  for (const char* js : {"app.js", "strings.js", "save-detail-tabs.js", "scrollable-tabs.js",
                         "history-help.js", "offline-stories.js"}) {
    file_hashes.push_back(page_check::hash_source(source_file(js)));
  }
  for (const char* page : {"index.html", "saves.html", "save.html", "import.html", "offline-stories.html"}) {
    SCOPED_TRACE(page);
    const auto inline_hashes = page_check::check_page(source_file(page));
    ASSERT_TRUE(inline_hashes.has_value()) << inline_hashes.error();
    const std::string policy = *header(answer(std::string("/") + page), "Content-Security-Policy");
    EXPECT_TRUE(policy.starts_with(configured + "; script-src 'self' ")) << policy;
    std::vector<std::string> sent = script_sources(policy);
    std::vector<std::string> wanted = file_hashes;
    wanted.insert(wanted.end(), inline_hashes->begin(), inline_hashes->end());
    wanted.push_back("'self'");
    std::sort(sent.begin(), sent.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(sent, wanted);
    EXPECT_EQ(inline_hashes->size(), std::string(page) == "offline-stories.html" ? 0u : 1u);
    for (const std::string& source : sent) {
      if (source != "'self'") {
        EXPECT_EQ(source.size(), 53u) << source;
      }
    }
  }
}

TEST_F(PageServing, AppModuleDefaultsToTheSiteOrigins) {
  const std::string app = answer("/app.js").body;
  const std::string list = "[\"" + std::string(SITE_ORIGINS[0]) + "\", \"" + std::string(SITE_ORIGINS[1]) + "\"]";
  EXPECT_NE(app.find(list), std::string::npos) << "app.js must list " << list;
}

TEST(PageServingPolicy, ConfiguredTextHasBothOriginsTwiceInOrder) {
  const std::string policy = configured_security_policy(SITE_ORIGINS);
  EXPECT_EQ(policy,
            "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost https://velmora.app "
            "https://cn.velmora.app; img-src 'self' data: velmora-cover: http://velmora-cover.localhost "
            "https://velmora.app https://cn.velmora.app; style-src 'self' 'unsafe-inline'");
  EXPECT_EQ(policy.find("script-src"), std::string::npos);
}

TEST(PageServingPolicy, PagePolicyAddsScriptSources) {
  const std::string_view hash = "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='";
  struct Row {
    const char* label;
    const char* configured;
    std::vector<std::string_view> hashes;
    const char* expected;
  };
  const Row rows[] = {
      {"created when missing", "default-src 'self'", {hash},
       "default-src 'self'; script-src 'self' 'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='"},
      {"self added to an existing directive", "script-src https://a; img-src data:", {hash},
       "script-src 'self' https://a 'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='; img-src data:"},
      {"self not repeated", "script-src 'self'", {hash},
       "script-src 'self' 'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='"},
      {"no hashes leaves the policy", "default-src 'self';  style-src  'self'", {},
       "default-src 'self'; style-src 'self'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(page_security_policy(row.configured, row.hashes), row.expected);
  }
}

}  // namespace
}  // namespace velmora::pages
