// The offline methods the bridge carries out itself: chapter removal with its permit, save
// and event, the status document, and the argument checks of play and catalog.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/src/offline/library_file.hpp"
#include "app/src/offline/offline_status.hpp"
#include "app/src/offline/transfer.hpp"
#include "base/files.hpp"
#include "tests/bridge/bridge_app.hpp"
#include "tests/offline/fake_site.hpp"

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
  EXPECT_EQ(offline("offlinePlayerUpdate", "null"), fail("offline_busy"));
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

TEST_F(BridgeApp, OfflineCatalogOfAStorySourceStoresItsSection) {
  // The site's primary host, as the bridge names it when the main window shows a local page.
  offline::testing_support::FakeSite site("velmora.app");
  build([&](BridgeEnv& made) { made.offline_client = site.client(); });
  site.route("/api/v1/garupa/bestdori/en/offline-catalog/event",
             {200, "OK", {}, R"([{"id":"event.1","title":"One"},{"id":"band.2","title":"Two"}])"});
  site.route("/api/v1/garupa/bestdori/en/offline/event.7",
             {200, "OK", {}, R"({"schema":"velmora-portable-story-v1","story":{"title":"Seven"}})"});
  const auto offline = [&](std::string_view args) {
    return call(local_page("offline-stories.html"), "offlineCatalog", parse_json(args).value());
  };

  auto reply = offline(R"({"server":"gbp.en","section":"event","episode":"event.7"})");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(*reply, offline::offline_stories_reply(*env->offline));
  const auto packages = env->offline->library.get().catalogs.at("gbp.en/event").packages;
  ASSERT_EQ(packages.size(), 3u);
  EXPECT_EQ(packages[0].id, "event.7") << "the requested story the list lacks comes first";
  EXPECT_EQ(packages[0].title, Json("Seven"));
  EXPECT_FALSE(env->offline->change_permit.is_held());

  // A section or an episode that is not a text reads as none.
  EXPECT_EQ(offline(R"({"server":"gbp.en","section":1})"), fail("story_section"));
  ASSERT_TRUE(offline(R"({"server":"gbp.en","section":"event","episode":7})").has_value());
  EXPECT_EQ(env->offline->library.get().catalogs.at("gbp.en/event").packages.size(), 2u);
  EXPECT_EQ(site.paths().size(), 3u) << "the list twice, the story once";
  auto held = env->offline->change_permit.try_acquire();
  ASSERT_TRUE(held);
  EXPECT_EQ(offline(R"({"server":"community"})"), fail("offline_busy"));
}

TEST_F(BridgeApp, EachSourceCatalogAsTheOfflinePageAsksForItIsStored) {
  offline::testing_support::FakeSite site("velmora.app");
  build([&](BridgeEnv& made) { made.offline_client = site.client(); });
  site.route("/api/v1/garupa/bestdori/en/offline-catalog/event", {200, "OK", {}, R"([{"id":"event.1","title":"One"}])"});
  site.route("/api/v1/sekai/en/offline-catalog/event", {200, "OK", {}, R"([{"id":"event.2","title":"Two"}])"});
  site.route("/api/v1/community/stories?offline=1",
             {200, "OK", {}, R"({"stories":[{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","title":"Three"}]})"});
  // The arguments the page sends on choosing each outside source, in English.
  struct Row {
    std::string_view args;
    std::string_view key;
  };
  const Row rows[] = {
      {R"({"server":"gbp.en","section":"event"})", "gbp.en/event"},
      {R"({"server":"sekai.en","section":"event"})", "sekai.en/event"},
      {R"({"server":"community","section":""})", "community"},
  };
  for (const Row& row : rows) {
    auto reply = call(local_page("offline-stories.html"), "offlineCatalog", parse_json(row.args).value());
    ASSERT_TRUE(reply.has_value()) << row.args << ": " << reply.error();
    EXPECT_EQ(env->offline->library.get().catalogs.at(std::string(row.key)).packages.size(), 1u) << row.args;
  }
}

}  // namespace
}  // namespace velmora::bridge::testing
