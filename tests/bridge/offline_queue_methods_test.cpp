// The download queue through the bridge: enqueue, status, queue actions and "offlineManage"
// "update" with their replies, page events, worker wakes and caller rules, and one download
// worked off end to end against the fake site.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/src/bridge/page_events.hpp"
#include "app/src/offline/library_file.hpp"
#include "app/src/offline/offline_status.hpp"
#include "app/src/offline/player_record.hpp"
#include "app/src/offline_queue/download_worker.hpp"
#include "tests/bridge/bridge_app.hpp"
#include "tests/offline_queue/release_site.hpp"
#include "tests/offline_sources/source_site.hpp"

namespace velmora::bridge::testing {
namespace {

using offline::DownloadState;

constexpr std::string_view kSitePage = "https://velmora.app/jp/ja/";

offline::DownloadJob job(std::string chapter, std::string episode, DownloadState state = DownloadState::queued) {
  return {{"jp", std::move(chapter), std::move(episode)}, "t", state, {}, false};
}

class OfflineQueueMethodsTest : public BridgeApp {
 protected:
  void SetUp() override {
    build();
    // The worker task is spawned on a context nobody runs: `worker_running` shows the wake.
    auto made = std::make_shared<offline::WorkerEnv>();
    made->state = env->offline;
    made->notify_pages = [] {};
    made->site_origin = []() -> Task<std::string> { co_return std::string(offline::testing_support::kSiteOrigin); };
    made->make_client = []() -> Result<offline::HttpClient> { return fail("no client"); };
    made->executor = idle_context.get_executor();
    env->worker = made;
  }
  Result<Json> local(std::string_view method, std::string_view args) {
    return call(local_page("offline-stories.html"), method, parse_json(args).value());
  }
  bool woken() const { return env->offline->worker_running.load(); }
  long offline_events() {
    const auto& log = main_view().eval_log;
    return std::count(log.begin(), log.end(), std::string(kOfflinePagesScript));
  }
  /// Lets posted page events arrive, then counts them.
  long settled_events() {
    backend->pump();
    return offline_events();
  }
  void install(const std::string& key, std::string server, std::string id, std::optional<std::string> group) {
    offline::Chapter chapter;
    chapter.server = std::move(server);
    chapter.release_id = "r1";
    chapter.package.id = std::move(id);
    chapter.package.group_id = std::move(group);
    chapter.package.title = Json("Installed title");
    env->offline->library.lock()->chapters.emplace(key, std::move(chapter));
  }

  boost::asio::io_context idle_context;
};

TEST_F(OfflineQueueMethodsTest, EnqueueRepliesTheCountsThenTellsAndWakes) {
  install("jp/e2", "jp", "e2", "c1");
  auto reply = local("offlineEnqueue", R"({"items":[{"server":"jp","chapter":"c1","episode":"e1","title":"One"},
                                                   {"server":"jp","chapter":"c1","episode":"e1"},
                                                   {"server":"jp","chapter":"c1","episode":"e2"}]})");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(write_json(*reply), R"({"queued":1,"alreadySaved":1,"alreadyQueued":1})");
  const offline::Library library = env->offline->library.get();
  ASSERT_EQ(library.queue.size(), 1u);
  EXPECT_EQ(library.queue[0].title, "One");
  EXPECT_FALSE(library.queue[0].update);
  EXPECT_EQ(offline::load_library(env->offline->root).queue, library.queue) << "saved";
  ASSERT_TRUE(backend->run_until([&] { return offline_events() == 1; }));
  EXPECT_TRUE(woken());
}

TEST_F(OfflineQueueMethodsTest, AFailedEnqueueNeitherTellsNorWakes) {
  struct Row {
    const char* label;
    const char* args;
    const char* error;
  };
  const Row rows[] = {
      {"no items", "{}", "invalid type: null, expected a sequence"},
      {"bad chapter", R"({"items":[{"server":"jp","chapter":"a/b","episode":"e"}]})", "offline_targets"},
      {"own server without episode",
       R"({"items":[{"server":"jp","chapter":"c","episode":"e"},{"server":"intl","chapter":"c"}]})", "story_episode"},
  };
  for (const Row& row : rows) EXPECT_EQ(local("offlineEnqueue", row.args), fail(row.error)) << row.label;
  EXPECT_TRUE(env->offline->library.get().queue.empty());
  EXPECT_EQ(settled_events(), 0);
  EXPECT_FALSE(woken());
}

TEST_F(OfflineQueueMethodsTest, SitePagesMayOnlyEnqueueAndAskTheStatus) {
  const std::string items = R"({"items":[{"server":"jp","chapter":"c1","episode":"e1"}]})";
  const std::string action = R"({"action":"pause"})";
  const std::string update = R"({"action":"update","items":[]})";
  struct Row {
    const char* method;
    const std::string* args;
    bool allowed;
  };
  const Row rows[] = {
      {"offlineEnqueue", &items, true}, {"offlineStatus", &items, true},  {"offlineQueue", &action, false},
      {"offlineManage", &update, false}, {"offlineStories", &items, false},
  };
  for (const Row& row : rows) {
    auto reply = call(kSitePage, row.method, parse_json(*row.args).value());
    if (row.allowed) {
      EXPECT_TRUE(reply.has_value()) << row.method << ": " << reply.error();
    } else {
      EXPECT_EQ(reply, fail("origin")) << row.method;
    }
  }
  EXPECT_FALSE(env->offline->library.get().queue_paused) << "the refused pause did nothing";
  EXPECT_EQ(env->offline->library.get().queue.size(), 1u);
}

TEST_F(OfflineQueueMethodsTest, StatusReportsEveryState) {
  install("jp/e5", "jp", "e5", "c1");
  env->offline->library.lock()->queue = {job("c1", "e1"), job("c1", "e2", DownloadState::downloading),
                                         job("c1", "e3", DownloadState::paused),
                                         job("c1", "e4", DownloadState::failed)};
  const char* request = R"({"items":[{"server":"jp","chapter":"c1","episode":"e1"},
      {"server":"jp","chapter":"c1","episode":"e2"},{"server":"jp","chapter":"c1","episode":"e3"},
      {"server":"jp","chapter":"c1","episode":"e4"},{"server":"jp","chapter":"c1","episode":"e5"},
      {"server":"jp","chapter":"c1","episode":"e6"}]})";
  auto states = [&] {
    std::vector<std::string> out;
    auto reply = call(kSitePage, "offlineStatus", parse_json(request).value());
    EXPECT_TRUE(reply.has_value()) << reply.error();
    if (!reply) return out;
    for (const Json& item : reply->find("items")->as_array()) out.push_back(item.find("state")->as_string());
    return out;
  };
  EXPECT_EQ(states(), (std::vector<std::string>{"queued", "downloading", "paused", "failed", "saved", "available"}));
  env->offline->library.lock()->queue_paused = true;
  EXPECT_EQ(states()[0], "paused") << "a queued job of a paused queue";
  EXPECT_FALSE(offline::load_library(env->offline->root).queue_paused) << "nothing written";
}

TEST_F(OfflineQueueMethodsTest, QueueActionsReplyTheStatusDocumentTellAndWake) {
  env->offline->library.lock()->queue = {job("c1", "e1"), job("c1", "e2", DownloadState::failed)};
  auto paused = local("offlineQueue", R"({"action":"pause"})");
  ASSERT_TRUE(paused.has_value()) << paused.error();
  EXPECT_EQ(*paused, offline::offline_stories_reply(*env->offline));
  EXPECT_TRUE(env->offline->library.get().queue_paused);
  ASSERT_TRUE(backend->run_until([&] { return offline_events() == 1; }));
  EXPECT_FALSE(woken()) << "a paused queue starts no worker";

  EXPECT_EQ(local("offlineQueue", R"({"action":"pause"})"), offline::offline_stories_reply(*env->offline))
      << "nothing changed: still a reply";
  ASSERT_TRUE(backend->run_until([&] { return offline_events() == 2; })) << "and still an event";

  EXPECT_EQ(local("offlineQueue", R"({"action":"shuffle"})"), fail("offline_action"));
  EXPECT_EQ(settled_events(), 2) << "no event after a refusal";

  auto retried = local("offlineQueue", R"({"action":"retry","items":[{"server":"jp","chapter":"c1","episode":"e2"}]})");
  ASSERT_TRUE(retried.has_value()) << retried.error();
  EXPECT_FALSE(env->offline->library.get().queue_paused);
  EXPECT_EQ(env->offline->library.get().queue[1].state, DownloadState::queued);
  EXPECT_TRUE(woken());
}

TEST_F(OfflineQueueMethodsTest, UpdateQueuesInstalledChaptersAgainUnderThePermit) {
  install("jp/e1", "jp", "e1", "c1");
  install("jp/e7", "jp", "e7", std::nullopt);  // no group: not addressable as an episode
  const char* request = R"({"action":"update","items":[{"server":"jp","chapter":"e1"},{"server":"jp","chapter":"e7"},
                                                        {"server":"jp","chapter":"e9"}]})";
  {
    auto held = env->offline->change_permit.try_acquire();
    ASSERT_TRUE(held);
    EXPECT_EQ(local("offlineManage", request), fail("offline_busy"));
  }
  EXPECT_TRUE(env->offline->library.get().queue.empty());
  EXPECT_EQ(settled_events(), 0);

  EXPECT_EQ(local("offlineManage", R"({"action":"update","items":{}})"), fail("invalid type: map, expected a sequence"));
  auto reply = local("offlineManage", request);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  const offline::Library library = env->offline->library.get();
  ASSERT_EQ(library.queue.size(), 1u);
  EXPECT_EQ(library.queue[0].target, (offline::RequestItem{"jp", "c1", "e1"}));
  EXPECT_EQ(library.queue[0].title, "Installed title");
  EXPECT_TRUE(library.queue[0].update);
  EXPECT_EQ(*reply, offline::offline_stories_reply(*env->offline));
  ASSERT_TRUE(backend->run_until([&] { return offline_events() == 1; }));
  EXPECT_TRUE(woken());
  EXPECT_FALSE(env->offline->change_permit.is_held());
}

// The bridge with a download worker that reaches the site at `origin` through `client`, on
// the application's runtime.
class BridgeWithWorker : public BridgeApp {
 protected:
  void use_worker(std::string_view origin, offline::HttpClient client) {
    auto worker = std::make_shared<offline::WorkerEnv>();
    worker->state = env->offline;
    worker->notify_pages = [weak = app->weak()] {
      if (auto shared = weak.lock()) notify_offline_pages(framework::App(std::move(shared)));
    };
    worker->site_origin = [origin = std::string(origin)]() -> Task<std::string> { co_return origin; };
    worker->make_client = [client]() -> Result<offline::HttpClient> { return client; };
    worker->executor = runtime_executor();
    env->worker = worker;
    // The jobs here are about the queue and the install; the player is in place already (a
    // job without one would first ask the site for the player, which these sites do not offer).
    env->offline->library.lock()->active =
        offline::Player{std::string(offline::kPlayerSchema), "1", std::string(64, 'a'), 1};
  }
};

TEST_F(BridgeWithWorker, AnEnqueuedEpisodeIsDownloadedAndInstalledByTheWorker) {
  build();
  offline::testing_support::FakeSite site;
  offline::testing_support::ReleaseSite release;
  release.publish(site);
  use_worker(offline::testing_support::kSiteOrigin, site.client());

  auto reply = call(local_page("offline-stories.html"), "offlineEnqueue",
                    parse_json(R"({"items":[{"server":"jp","chapter":"c1","episode":"e1"}]})").value());
  ASSERT_TRUE(reply.has_value()) << reply.error();
  auto offline = env->offline;
  // Done once the worker has ended with no job left to work off; a failed job ends it too.
  ASSERT_TRUE(backend->run_until(
      [&] {
        if (offline->worker_running.load()) return false;
        const auto queue = offline->library.get().queue;
        return std::none_of(queue.begin(), queue.end(), [](const offline::DownloadJob& job) {
          return job.state == DownloadState::queued || job.state == DownloadState::downloading;
        });
      },
      std::chrono::seconds(30)));
  const auto queue = offline->library.get().queue;
  ASSERT_TRUE(queue.empty()) << "left: " << queue[0].error.value_or("no error");
  EXPECT_TRUE(offline->library.get().chapters.contains("jp/e1"));
  EXPECT_TRUE(offline::load_library(offline->root).chapters.contains("jp/e1")) << "saved";
  const auto& log = main_view().eval_log;
  // The enqueue's event, the pick, the outcome and the worker's end.
  EXPECT_TRUE(backend->run_until(
      [&] { return std::count(log.begin(), log.end(), std::string(kOfflinePagesScript)) >= 4; }));
}

TEST_F(BridgeWithWorker, AnEnqueuedSourceStoryIsInstalledListedAndPlayedLikeAnOwnOne) {
  build();
  offline::testing_support::SourceSite site;
  site.put_file("assets/bg.png", "PNG");
  site.put_story("event.12", R"({"schema":"velmora-portable-story-v1","story":{"title":"Twelve",
      "bg":"/api/v1/garupa/bestdori/jp/raw/assets/bg.png"}})");
  site.put("/api/v1/garupa/bestdori/jp/offline-catalog/event", R"([{"id":"event.12","title":"Listed"}])");
  use_worker(offline::testing_support::kProductOrigin, site.client());

  // What the page sends for a story of a source catalog: the story id as chapter and episode.
  auto reply = call(local_page("offline-stories.html"), "offlineEnqueue",
                    parse_json(R"({"items":[{"server":"gbp.jp","chapter":"event.12","episode":"event.12"}]})").value());
  ASSERT_TRUE(reply.has_value()) << reply.error();
  auto offline = env->offline;
  ASSERT_TRUE(backend->run_until(
      [&] { return !offline->worker_running.load() && offline->library.get().queue.empty(); },
      std::chrono::seconds(30)))
      << offline->library.get().queue.at(0).error.value_or("");

  auto status = call(local_page("offline-stories.html"), "offlineStories", Json::object());
  ASSERT_TRUE(status.has_value()) << status.error();
  const JsonArray& installed = status->as_object().find("installed")->as_array();
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_EQ(*installed[0].as_object().find("server"), Json("gbp.jp"));

  auto played = call(local_page("offline-stories.html"), "offlinePlay",
                     parse_json(R"({"server":"gbp.jp","chapter":"event.12","episode":"event.12"})").value());
  ASSERT_TRUE(played.has_value()) << played.error();
  const auto session = offline->session.get();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->chapter->server, "gbp.jp");
  EXPECT_EQ(session->episode.id, "event.12");
}

}  // namespace
}  // namespace velmora::bridge::testing
