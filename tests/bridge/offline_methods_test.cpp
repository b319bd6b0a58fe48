// The offline methods the bridge carries out itself: chapter removal with its permit, save
// and event, the status document, and the argument checks of play and catalog.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/src/bridge/offline_targets.hpp"
#include "app/src/offline/library_file.hpp"
#include "app/src/offline/offline_status.hpp"
#include "app/src/offline/transfer.hpp"
#include "base/files.hpp"
#include "tests/bridge/bridge_app.hpp"

namespace velmora::bridge::testing {
namespace {

constexpr std::string_view kOfflineEvent = "window.dispatchEvent(new Event('velmora-offline-stories'))";

offline::Chapter chapter(std::string server, std::string id, std::vector<std::string> episodes) {
  offline::Chapter made;
  made.server = std::move(server);
  made.release_id = "r1";
  made.package.id = std::move(id);
  made.package.title = Json("title");
  for (auto& episode : episodes) made.package.episodes.push_back({std::move(episode), Json("e"), {}, {}, {}});
  return made;
}

offline::DownloadJob job(std::string server, std::string chapter, std::optional<std::string> episode) {
  return {{std::move(server), std::move(chapter), std::move(episode)}, "t", offline::DownloadState::queued, {}, false};
}

class OfflineMethodsTest : public BridgeApp {
 protected:
  void SetUp() override {
    build();
    auto library = env->offline->library.lock();
    library->chapters.emplace("jp/c1", chapter("jp", "c1", {"e1", "e2"}));
    library->chapters.emplace("intl/c1", chapter("intl", "c1", {"e1"}));
    library->queue = {job("jp", "c1", std::nullopt), job("jp", "g", std::string("e2")), job("intl", "c1", "e1"),
                      job("jp", "c9", std::nullopt)};
  }
  Result<Json> offline(std::string_view method, std::string_view args) {
    return call(local_page("offline-stories.html"), method, parse_json(args).value());
  }
  long offline_events() {
    const auto& log = main_view().eval_log;
    return std::count(log.begin(), log.end(), std::string(kOfflineEvent));
  }
};

TEST_F(OfflineMethodsTest, DeleteRemovesChaptersAndTheirJobsSavesAndTells) {
  auto reply = offline("offlineManage", R"({"action":"delete","items":[{"server":"jp","chapter":"c1"}]})");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(*reply, offline::offline_stories_reply(*env->offline));
  {
    auto library = env->offline->library.lock();
    EXPECT_EQ(library->chapters.count("jp/c1"), 0u);
    EXPECT_EQ(library->chapters.count("intl/c1"), 1u);
    EXPECT_EQ(library->queue, (std::vector<offline::DownloadJob>{job("intl", "c1", "e1"), job("jp", "c9", std::nullopt)}));
  }
  EXPECT_EQ(offline::load_library(env->offline->root), env->offline->library.get()) << "saved";
  ASSERT_TRUE(backend->run_until([&] { return offline_events() == 1; }));
  EXPECT_FALSE(env->offline->change_permit.is_held());
}

TEST_F(OfflineMethodsTest, ManageRefusals) {
  struct Row {
    const char* label;
    const char* args;
    Result<Json> expected;
  };
  const Row rows[] = {
      {"no action", R"({"items":[]})", fail("offline_action")},
      {"unknown action", R"({"action":"purge","items":[]})", fail("offline_action")},
      {"update needs the download queue", R"({"action":"update","items":[]})", fail("unsupported: offlineManage")},
      {"items not a list", R"({"action":"delete","items":{}})", fail("invalid type: map, expected a sequence")},
      {"item without chapter", R"({"action":"delete","items":[{"server":"jp"}]})", fail("missing field `chapter`")},
      {"unknown server", R"({"action":"delete","items":[{"server":"xx","chapter":"c1"}]})", fail("offline_targets")},
      {"chapter with a slash", R"({"action":"delete","items":[{"server":"jp","chapter":"a/b"}]})",
       fail("offline_targets")},
  };
  for (const Row& row : rows) EXPECT_EQ(offline("offlineManage", row.args), row.expected) << row.label;
  auto held = env->offline->change_permit.try_acquire();
  ASSERT_TRUE(held);
  EXPECT_EQ(offline("offlineManage", R"({"action":"delete","items":[]})"), fail("offline_busy"));
  EXPECT_EQ(offline("offlineCatalog", R"({"server":"jp","section":""})"), fail("offline_busy"));
  held->release();
  EXPECT_EQ(env->offline->library.get().chapters.size(), 2u) << "nothing changed";
}

TEST_F(OfflineMethodsTest, PlayAndCatalogArgumentChecks) {
  struct Row {
    const char* label;
    const char* method;
    const char* args;
    Result<Json> expected;
  };
  const Row rows[] = {
      {"play: no server", "offlinePlay", "{}", fail("story_server")},
      {"play: unknown server", "offlinePlay", R"({"server":"xx","chapter":"c1","episode":"e1"})", fail("story_server")},
      {"play: chapter not text", "offlinePlay", R"({"server":"jp","chapter":1,"episode":"e1"})", fail("story_chapter")},
      {"play: no episode", "offlinePlay", R"({"server":"jp","chapter":"c1"})", fail("story_episode")},
      {"play: not installed", "offlinePlay", R"({"server":"jp","chapter":"c7","episode":"e1"})", fail("story_missing")},
      {"play: no player", "offlinePlay", R"({"server":"jp","chapter":"c1","episode":"e1","locale":"ja"})",
       fail("player_missing")},
      {"catalog: no server", "offlineCatalog", "{}", fail("story_server")},
      {"catalog: unknown server", "offlineCatalog", R"({"server":"moon"})", fail("story_server")},
      {"catalog: story source", "offlineCatalog", R"({"server":"gbp.en","section":"event"})",
       fail("unsupported: offlineCatalog")},
  };
  for (const Row& row : rows) EXPECT_EQ(offline(row.method, row.args), row.expected) << row.label;
  EXPECT_EQ(offline("offlineTransfer", "{}"), Json(nullptr));
}

TEST_F(OfflineMethodsTest, PauseStopsOnlyTheRunningTransfer) {
  EXPECT_EQ(offline("offlinePause", "{}"), Json(nullptr)) << "nothing running";
  auto transfer = offline::publish_transfer(env->offline->transfer);
  const auto queue_before = env->offline->library.get().queue;
  EXPECT_EQ(offline("offlinePause", "{}"), Json(nullptr));
  EXPECT_TRUE(transfer->cancelled.load());
  EXPECT_EQ(env->offline->library.get().queue, queue_before) << "no job changes";
  EXPECT_FALSE(env->offline->library.get().queue_paused) << "the pause flag stays";
}

/// {"items":[{"server":S,"chapter":C[,"episode":E]}]}.
std::string one_item(std::string_view server, std::string_view chapter, std::optional<std::string_view> episode = {}) {
  JsonObject item;
  item.set("server", Json(server));
  item.set("chapter", Json(chapter));
  if (episode) item.set("episode", Json(*episode));
  JsonObject args;
  args.set("items", Json(JsonArray{Json(std::move(item))}));
  return write_json(Json(std::move(args)));
}

TEST(OfflineTargetsTest, ItemLimits) {
  const std::string two_byte = "\u00e9";  // é: two bytes of UTF-8
  struct Row {
    const char* label;
    std::string args;
    bool accepted;
  };
  const Row rows[] = {
      {"empty list", R"({"items":[]})", true},
      {"own server with episode", one_item("intl", "c", "e"), true},
      {"chapter of 240 bytes", one_item("jp", std::string(240, 'a')), true},
      {"chapter of 241 bytes", one_item("jp", std::string(241, 'a')), false},
      {"two-byte characters count two", R"({"items":[{"server":"jp","chapter":")" + [&] {
         std::string text;
         for (int i = 0; i < 121; ++i) text += two_byte;
         return text;
       }() + R"("}]})",
       false},
      {"episode of 241 bytes", one_item("jp", "c", std::string(241, 'e')), false},
      {"empty chapter", one_item("jp", ""), false},
      {"slash", one_item("jp", "a/b"), false},
      {"backslash", one_item("jp", "a\\b"), false},
      {"tab", one_item("jp", "a\tb"), false},
      {"U+0085", one_item("jp", "a\u0085b"), false},
      {"space, full stop and U+00A0", one_item("jp", "a b.\u00a0c"), true},
      {"server in other letter case", one_item("JP", "c"), false},
      {"unknown server", one_item("moon", "c"), false},
      {"provider with a valid story id", one_item("gbp.en", "event.12"), true},
      {"provider with an invalid story id", one_item("gbp.en", "event"), false},
      {"provider episode equal to chapter", one_item("gbp.en", "event.12", "event.12"), true},
      {"provider episode other than chapter", one_item("gbp.en", "event.12", "event.13"), false},
  };
  for (const Row& row : rows) {
    auto args = parse_json(row.args);
    ASSERT_TRUE(args.has_value()) << row.label << ": " << row.args;
    auto read = parse_offline_targets(*args);
    if (row.accepted) {
      EXPECT_TRUE(read.has_value()) << row.label << ": " << read.error();
    } else {
      EXPECT_EQ(read, fail("offline_targets")) << row.label;
    }
  }
}

TEST(OfflineTargetsTest, ItemsAreReadAsTheyStandAndTheCountIsCapped) {
  auto read = [](std::string_view items) { return parse_offline_targets(parse_json(items).value()); };
  EXPECT_EQ(read(R"({})").error(), "invalid type: null, expected a sequence");
  EXPECT_EQ(read(R"([1])").error(), "invalid type: null, expected a sequence") << "args not an object";
  auto one = read(R"({"items":[{"server":"intl","chapter":"c","episode":"e","title":"T"}]})");
  ASSERT_TRUE(one.has_value()) << one.error();
  EXPECT_EQ(one->at(0), (offline::OfflineTarget{"intl", "c", "e", "T"}));
  // The JSON reader's texts come first: a bad item after a type error is not looked at.
  EXPECT_EQ(read(R"({"items":[{"server":"moon","chapter":"c"},{"server":"jp"}]})").error(),
            "missing field `chapter`");

  auto items = [](std::size_t count) {
    JsonArray list;
    for (std::size_t i = 0; i < count; ++i) {
      JsonObject item;
      item.set("server", Json("jp"));
      item.set("chapter", Json("c" + std::to_string(i)));
      list.emplace_back(std::move(item));
    }
    JsonObject args;
    args.set("items", Json(std::move(list)));
    return Json(std::move(args));
  };
  auto most = parse_offline_targets(items(kMaxOfflineTargets));
  ASSERT_TRUE(most.has_value()) << most.error();
  EXPECT_EQ(most->size(), kMaxOfflineTargets);
  EXPECT_EQ(parse_offline_targets(items(kMaxOfflineTargets + 1)), fail("offline_targets"));
}

}  // namespace
}  // namespace velmora::bridge::testing
