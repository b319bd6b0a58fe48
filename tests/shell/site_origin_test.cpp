/*
 * Checks what the shell stores when pages call it over the bridge: the site's origin, the locale,
 * the theme and the import owner. Most tests start the application on an empty tree, call as a
 * local page or as a site page, and then look at the files, at the preferences or at the `appInfo`
 * reply. The address of the caller matters, since `ready` stores nothing for a local page and
 * `saveImportOwner` refuses one. The stored state carries over between the calls of a test, so
 * their order is part of what is checked.
 */
#include "app/src/bridge/bridge_env.hpp"
#include "app/src/bridge/update_check.hpp"
#include "app/src/shell/preferences.hpp"
#include "app/src/shell/site_origin.hpp"
#include "tests/shell/shell_app.hpp"

namespace velmora::shell::testing {
namespace {

const std::string kLocal = framework::app_url("index.html");
const std::string kSitePage = kSite1 + "/jp/ja/";

class SiteOrigin : public ShellApp {
 protected:
  fs::path origin_file() const { return data_dir() / "site-origin"; }
  // Makes the next `ready` call count as the first of its page load, which is the one that may
  // store an origin.
  void new_page_load() { state().site_load.lock()->is_ready = false; }
};

// Needs no running application, as `remembered_origin` reads straight from the folder. White space
// around the text is dropped, including U+00A0 and U+3000, and the rest must equal an allowed
// origin byte for byte: one extra slash or capital letters give nullopt, as a missing file does.
TEST_F(SiteOrigin, StoredOriginIsReadTrimmedAndExact) {
  struct Case {
    const char* label;
    std::string content;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"exact", kSite1, kSite1},
      {"line break after", kSite2 + "\n", kSite2},
      {"spaces around", "  " + kSite1 + " \t", kSite1},
      {"no-break space", "\u00a0" + kSite1 + "\u3000", kSite1},
      {"trailing slash", kSite1 + "/", std::nullopt},
      {"upper case", "HTTPS://VELMORA.APP", std::nullopt},
      {"invalid UTF-8", kSite1 + "\xff", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    write_text(origin_file(), c.content);
    EXPECT_EQ(remembered_origin(data_dir()), c.expected) << c.label;
  }
  fs::remove(origin_file());
  EXPECT_EQ(remembered_origin(data_dir()), std::nullopt);
}

TEST_F(SiteOrigin, AppInfoOnAFreshInstallation) {
  start();
  auto reply = bridge(kLocal, "appInfo");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  // Compared as text, so the order of the members and the explicit nulls count too. The version
  // here has to change together with the program's.
  EXPECT_EQ(write_json(*reply), R"({"origins":[")" + kSite1 + R"(",")" + kSite2 +
                                    R"("],"chosen":null,"locale":null,"theme":null,"version":"0.4.3","platform":"linux"})");
}

TEST_F(SiteOrigin, ReadyFromALocalPageStoresNothing) {
  start();
  // The call still succeeds with null; the missing preferences file shows that the locale was
  // dropped as well.
  EXPECT_EQ(bridge(kLocal, "ready", object({{"locale", Json("ja")}})), Json());
  EXPECT_FALSE(fs::exists(data_dir() / "preferences.json"));
  EXPECT_FALSE(fs::exists(origin_file()));
  EXPECT_TRUE(update_checks.empty());
}

TEST_F(SiteOrigin, ReadyStoresTheLocaleEveryTimeAndTheOriginOnce) {
  start();
  // No locale, or an empty one: "en".
  EXPECT_EQ(bridge(kSitePage, "ready"), Json());
  EXPECT_EQ(get_preference(state(), "locale"), Json("en"));
  EXPECT_EQ(read_text(origin_file()), kSite1);
  // Without this, the next call would be a later `ready` of the same load, and the origin would
  // stay for that reason alone.
  new_page_load();
  EXPECT_EQ(bridge(kSite2 + "/", "ready", object({{"locale", Json("")}})), Json());
  EXPECT_EQ(read_text(origin_file()), kSite1) << "a stored origin stays";
  // A later ready of the same load only stores the locale.
  EXPECT_EQ(bridge(kSitePage, "ready", object({{"locale", Json("ko")}})), Json());
  EXPECT_EQ(get_preference(state(), "locale"), Json("ko"));

  // A stored text that is no origin counts as none: the next first ready replaces it.
  write_text(origin_file(), kSite2 + "/");
  new_page_load();
  EXPECT_EQ(bridge(kSite2 + "/intl/", "ready", object({{"locale", Json("zh-TW")}})), Json());
  EXPECT_EQ(read_text(origin_file()), kSite2);

  // The automatic update check started once, after the first ready site page.
  EXPECT_EQ(update_checks, (std::vector<std::string>{kSite1 + " en"}));
  EXPECT_EQ(*bridge(kLocal, "appInfo")->find("locale"), Json("zh-TW"));
}

// `mark_started` tells whether a check had been marked before, so false means that this call set
// the mark. `ready` then finds it set and leaves `start_update_check` uncalled.
TEST_F(SiteOrigin, AnUpdateCheckBegunEarlierMeansReadyStartsNone) {
  start();
  // As when the start page's update button began a check before any site page was ready.
  EXPECT_FALSE(bridge::bridge_env(*app)->updates->mark_started());
  EXPECT_EQ(bridge(kSitePage, "ready"), Json());
  EXPECT_TRUE(update_checks.empty());
}

TEST_F(SiteOrigin, ChooseOriginStoresOnlyAllowedOrigins) {
  start();
  struct Case {
    const char* label;
    Json args;
    bool stored;
  };
  // The refused values come first, because an accepted one creates the data folder and the check
  // that nothing exists would then fail.
  const Case cases[] = {
      {"outside origin", object({{"origin", Json("https://other.example")}}), false},
      {"trailing slash", object({{"origin", Json(kSite1 + "/")}}), false},
      {"none", Json::object(), false},
      {"not a text", object({{"origin", Json(1)}}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bridge(kLocal, "chooseOrigin", c.args), Json(c.stored)) << c.label;
    EXPECT_FALSE(fs::exists(data_dir())) << c.label << ": nothing is created";
  }
  EXPECT_EQ(bridge(kLocal, "chooseOrigin", object({{"origin", Json(kSite2)}})), Json(true));
  EXPECT_EQ(read_text(origin_file()), kSite2);
  EXPECT_EQ(*bridge(kLocal, "appInfo")->find("chosen"), Json(kSite2));
}

TEST_F(SiteOrigin, ThemeIsStoredAsReceived) {
  start();
  // An object, a text, an array and a number: the theme's shape is not checked, and each value
  // replaces the one before.
  const char* values[] = {R"({"dark":true,"preference":"dark","colors":{"surface":"#131318"}})", R"("dark")", "[1]", "7"};
  for (const char* text : values) {
    Json value = parse_json(text).value();
    EXPECT_EQ(bridge(kSitePage, "theme", value), Json()) << text;
    EXPECT_EQ(*bridge(kLocal, "appInfo")->find("theme"), value) << text;
  }
}

// The limit is 128 bytes of UTF-8, not 128 characters: 127 letters and one two-byte é are 128
// characters but 129 bytes, and are refused.
TEST_F(SiteOrigin, SaveImportOwnerKeepsOnlyUsableOwners) {
  start();
  const std::string accented = std::string(63, 'a') + "\u00e9\u00e9";  // 67 bytes: fits
  struct Case {
    const char* label;
    Json args;
    Json stored;
  };
  const Case cases[] = {
      {"128 bytes", object({{"owner", Json(std::string(128, 'u'))}}), Json(std::string(128, 'u'))},
      {"129 bytes", object({{"owner", Json(std::string(129, 'u'))}}), Json()},
      {"multi-byte, 127 bytes", object({{"owner", Json(std::string(125, 'u') + "\u00e9")}}),
       Json(std::string(125, 'u') + "\u00e9")},
      {"multi-byte, 129 bytes", object({{"owner", Json(std::string(127, 'u') + "\u00e9")}}), Json()},
      {"empty", object({{"owner", Json("")}}), Json()},
      {"a number", object({{"owner", Json(5)}}), Json()},
      {"absent", Json::object(), Json()},
      {"arguments not an object", Json("owner"), Json()},
      {"accented", object({{"owner", Json(accented)}}), Json(accented)},
  };
  for (const Case& c : cases) {
    // Starting from a known value shows that an unusable owner clears the stored one; without it,
    // null could also mean that the call did nothing.
    set_preference(state(), "saveImportOwner", Json("sentinel"));
    EXPECT_EQ(bridge(kSitePage, "saveImportOwner", c.args), Json()) << c.label;
    EXPECT_EQ(get_preference(state(), "saveImportOwner"), c.stored) << c.label;
  }
  // A local page gets an error, unlike a site page with an unusable owner, which gets a plain null
  // reply.
  auto local = bridge(kLocal, "saveImportOwner", object({{"owner", Json("x")}}));
  ASSERT_FALSE(local.has_value());
  EXPECT_EQ(local.error(), "origin");
}

}  // namespace
}  // namespace velmora::shell::testing
