/*
 * Calls the launch_info command as a given page would and checks the path it picks, the stored
 * origin it reports and the calls it refuses. The tests share one pattern: start() first, then set
 * the pending path or the origin file, then invoke and read the JSON reply. The pending path is
 * the state to watch, because a successful call may use it up while a refused one must not.
 */
#include "tests/shell/shell_app.hpp"

namespace velmora::shell::testing {
namespace {

const std::string kStartPage = framework::app_url("index.html");

// A nullopt leaves the key out, while Json() puts it in with the value null. The "absent" and
// "null" rows below depend on that difference.
Json launch_args(std::optional<Json> locale, std::optional<Json> path) {
  JsonObject args;
  if (locale) args.set("locale", *locale);
  if (path) args.set("path", *path);
  return Json(std::move(args));
}

// A path starting with exactly one slash wins and leaves the pending path parked. Otherwise the
// pending path is taken and cleared, and with none parked the locale decides. Locales are matched
// exactly: "ja" gives /jp/ja/, but "ja-JP" and "EN" fall back to /intl/en/.
TEST_F(ShellApp, LaunchInfoChoosesThePathByItsRules) {
  start();
  struct Case {
    const char* label;
    const char* locale;
    std::optional<Json> path;
    std::optional<std::string> pending;
    std::string expected;
    bool pending_kept;
  };
  const Case cases[] = {
      {"site path with query", "ja", Json("/ja/songs/?x=1"), "/pending/", "/ja/songs/?x=1", true},
      {"root", "ja", Json("/"), std::nullopt, "/", true},
      {"other host", "ja", Json("//other.example/x"), std::nullopt, "/jp/ja/", true},
      {"empty", "ja", Json(""), std::nullopt, "/jp/ja/", true},
      {"relative", "ja", Json("ja/"), std::nullopt, "/jp/ja/", true},
      {"null", "ja", Json(), std::nullopt, "/jp/ja/", true},
      {"absent", "ja", std::nullopt, std::nullopt, "/jp/ja/", true},
      {"ko", "ko", std::nullopt, std::nullopt, "/intl/ko/", true},
      {"zh-TW", "zh-TW", std::nullopt, std::nullopt, "/intl/zh-TW/", true},
      {"zh-CN", "zh-CN", std::nullopt, std::nullopt, "/intl/zh-CN/", true},
      {"en", "en", std::nullopt, std::nullopt, "/intl/en/", true},
      {"ja-JP", "ja-JP", std::nullopt, std::nullopt, "/intl/en/", true},
      {"EN", "EN", std::nullopt, std::nullopt, "/intl/en/", true},
      {"zh-HK", "zh-HK", std::nullopt, std::nullopt, "/intl/en/", true},
      {"fr", "fr", std::nullopt, std::nullopt, "/intl/en/", true},
      {"empty locale", "", std::nullopt, std::nullopt, "/intl/en/", true},
      {"pending taken", "ja", Json("//x"), "/intl/en/events/", "/intl/en/events/", false},
  };
  for (const Case& c : cases) {
    // Set anew for each row, since the first row leaves "/pending/" parked and the "other host"
    // row would then receive it instead of /jp/ja/.
    state().pending_path.set(c.pending);
    auto reply = invoke(kStartPage, "launch_info", launch_args(Json(c.locale), c.path));
    ASSERT_TRUE(reply.has_value()) << c.label << ": " << reply.error();
    EXPECT_EQ(*reply->find("path"), Json(c.expected)) << c.label;
    EXPECT_EQ(state().pending_path.get(), c.pending_kept ? c.pending : std::nullopt) << c.label;
  }
  // The pending path is handed out once.
  state().pending_path.set("/jp/ja/news/");
  // The locale "en" alone would give /intl/en/, so /jp/ja/news/ can only be the pending path; the
  // second call shows the fallback again.
  EXPECT_EQ(*invoke(kStartPage, "launch_info", launch_args(Json("en"), std::nullopt))->find("path"), Json("/jp/ja/news/"));
  EXPECT_EQ(*invoke(kStartPage, "launch_info", launch_args(Json("en"), std::nullopt))->find("path"), Json("/intl/en/"));
}

TEST_F(ShellApp, LaunchInfoReportsTheStoredOriginTwiceAndBothOrigins) {
  start();
  auto fresh = invoke(kStartPage, "launch_info", launch_args(Json("en"), std::nullopt));
  ASSERT_TRUE(fresh.has_value());
  // Comparing the written text also fixes the order of the keys, and shows that an origin not yet
  // stored is reported as null rather than left out.
  EXPECT_EQ(write_json(*fresh), R"({"chosen":null,"origins":[")" + kSite1 + R"(",")" + kSite2 +
                                    R"("],"remembered":null,"path":"/intl/en/"})");
  // Written after the first call, so the second reply proves that a changed file is noticed
  // without a restart.
  write_text(data_dir() / "site-origin", kSite2);
  auto stored = invoke(kStartPage, "launch_info", launch_args(Json("en"), std::nullopt));
  EXPECT_EQ(*stored->find("chosen"), Json(kSite2));
  EXPECT_EQ(*stored->find("remembered"), Json(kSite2));
}

TEST_F(ShellApp, LaunchInfoRefusalsLeaveThePendingPathAlone) {
  start();
  // Parked before the refused calls; several carry no usable path, so if one got through it would
  // take this value and the last check would fail.
  state().pending_path.set("/jp/ja/");
  struct Case {
    const char* label;
    std::string caller;
    std::string command;
    Json payload;
    std::string error;
  };
  const Case cases[] = {
      {"no locale", kStartPage, "launch_info", launch_args(std::nullopt, Json("/")),
       "command launch_info missing required key locale"},
      {"locale not a text", kStartPage, "launch_info", launch_args(Json(3), std::nullopt),
       "invalid args `locale` for command `launch_info`: "},
      {"path not a text", kStartPage, "launch_info", launch_args(Json("en"), Json(true)),
       "invalid args `path` for command `launch_info`: "},
      {"from a site page", kSite1 + "/jp/", "launch_info", launch_args(Json("en"), std::nullopt),
       "Command launch_info not allowed by ACL"},
      {"declared, never granted", kStartPage, "remember_origin", Json::object(),
       "Command remember_origin not allowed by ACL"},
      {"granted, not handled", kStartPage, "plugin:window|title", Json::object(),
       "Command plugin:window|title not found"},
  };
  for (const Case& c : cases) {
    auto reply = invoke(c.caller, c.command, c.payload);
    ASSERT_FALSE(reply.has_value()) << c.label;
    // Only the start is compared, because the two wrong-type errors go on after the colon with
    // details this test does not fix.
    EXPECT_TRUE(reply.error().starts_with(c.error)) << c.label << ": " << reply.error();
  }
  EXPECT_EQ(state().pending_path.get(), "/jp/ja/");
}

}  // namespace
}  // namespace velmora::shell::testing
