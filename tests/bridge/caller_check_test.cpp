#include "app/src/bridge/caller_check.hpp"

#include <gtest/gtest.h>

#include "framework/src/core/scheme.hpp"
#include "tests/bridge/bridge_app.hpp"

namespace velmora::bridge::testing {
namespace {

TEST(AllowedSiteOriginTest, MatchesTheSerialisedOriginByteForByte) {
  struct Row {
    const char* label;
    const char* url;
    std::optional<std::string> expected;
  };
  const Row rows[] = {
      {"primary origin", "https://velmora.app/jp/ja/", "https://velmora.app"},
      {"second origin", "https://cn.velmora.app/intl/en/?a=1", "https://cn.velmora.app"},
      {"default port written out", "https://velmora.app:443/", "https://velmora.app"},
      {"user information is not part of the origin", "https://me@velmora.app/", "https://velmora.app"},
      {"other port", "https://velmora.app:8443/", std::nullopt},
      {"plain http", "http://velmora.app/", std::nullopt},
      {"look-alike host", "https://velmora.app.evil.example/", std::nullopt},
      {"sub-domain", "https://www.velmora.app/", std::nullopt},
      {"opaque data page", "data:text/html,https://velmora.app", std::nullopt},
      {"about page", "about:blank", std::nullopt},
      {"not a URL", "velmora.app", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(allowed_site_origin(row.url), row.expected) << row.label;
}

class CallerTableTest : public BridgeApp {};

TEST_F(CallerTableTest, EachCallerAndMethodIsAllowedOrRefused) {
  build([](BridgeEnv& env) {
    env.shell_methods.emplace("saveImportOwner", [](const BridgeCall& call) -> Task<Result<Json>> {
      co_return Json("stored for " + call.site_origin.value_or("none"));
    });
  });
  const Result<Json> sources = call(local_page("import.html"), "saveSources");
  ASSERT_TRUE(sources.has_value()) << sources.error();
  const std::string site = "https://velmora.app/jp/ja/";
  const std::string second = "https://cn.velmora.app/intl/en/";
  const std::string story = framework::scheme_base_url("velmora-story") + "index.html";
  const std::string cover = framework::scheme_base_url("velmora-cover") + "0000";
  struct Row {
    const char* label;
    std::string caller;
    const char* method;
    Result<Json> expected;
  };
  const Row rows[] = {
      {"local page", local_page("import.html"), "saveSources", sources},
      {"primary site origin", site, "saveSources", sources},
      {"second site origin", second, "saveSources", sources},
      {"site origin on another port", "https://velmora.app:8443/jp/", "saveSources", fail("origin")},
      {"site host over http", "http://velmora.app/jp/", "saveSources", fail("origin")},
      {"opaque origin", "data:text/html,x", "saveSources", fail("origin")},
      {"story player page", story, "saveSources", fail("origin")},
      {"cover page", cover, "saveSources", fail("origin")},
      {"another site", "https://evil.example/", "saveSources", fail("origin")},
      {"site: offlineStatus passes", site, "offlineStatus", fail("invalid type: null, expected a sequence")},
      {"site: offlineEnqueue passes", site, "offlineEnqueue", fail("invalid type: null, expected a sequence")},
      {"site: offlineQueue refused", site, "offlineQueue", fail("origin")},
      {"site: offlinePlay refused", site, "offlinePlay", fail("origin")},
      {"site: offlineStories refused", second, "offlineStories", fail("origin")},
      {"site: offlinePause refused", site, "offlinePause", fail("origin")},
      {"local: offlinePause passes", local_page("offline-stories.html"), "offlinePause", Json(nullptr)},
      {"local: offlineQueue passes", local_page("offline-stories.html"), "offlineQueue", fail("offline_action")},
      {"site: saveImportOwner routed", second, "saveImportOwner", Json("stored for https://cn.velmora.app")},
      {"local: saveImportOwner refused", local_page("index.html"), "saveImportOwner", fail("origin")},
      {"site: unknown name", site, "openGameAccount", fail("unsupported: openGameAccount")},
      {"local: unknown name", local_page("save.html"), "nosuch", fail("unsupported: nosuch")},
      {"story page: unknown name", story, "nosuch", fail("origin")},
      {"local: routed method without a shell handler", local_page("index.html"), "appInfo",
       fail("unsupported: appInfo")},
  };
  for (const Row& row : rows) EXPECT_EQ(call(row.caller, row.method), row.expected) << row.label;
  EXPECT_EQ(backend->double_replies(), 0);
}

TEST_F(CallerTableTest, PayloadWithoutATextMethodIsRefused) {
  build();
  const char* payloads[] = {"{}", R"({"method":1,"args":{}})", R"({"method":null})", "[]", "\"saveSources\""};
  for (const char* text : payloads) {
    auto payload = parse_json(text);
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(invoke(local_page("index.html"), *payload), fail("method")) << text;
  }
  // The caller check still comes first.
  EXPECT_EQ(invoke("https://evil.example/", Json::object()), fail("origin"));
}

}  // namespace
}  // namespace velmora::bridge::testing
