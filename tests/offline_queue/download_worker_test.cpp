/*
 * Drives the queue's worker from wake to idle against a fake site and checks what each job leaves
 * behind. Tests put jobs into the locked library, call wake_download_worker, then pump io with
 * run_until until worker_running drops; only after that do they read the queue, the chapters and
 * the requests. No test starts a thread to run io, so worker steps posted there wait for
 * run_until. WorkerEnv carries the state, client factory and executor, and tests that need a
 * different one copy it and swap a single part.
 */
#include "app/src/offline_queue/download_worker.hpp"

#include <gtest/gtest.h>

#include "base/crypto.hpp"
#include "tests/offline/minisign_signer.hpp"
#include "tests/offline/zip_writer.hpp"
#include "tests/offline_queue/queue_fixture.hpp"
#include "tests/offline_queue/release_site.hpp"
#include "tests/support/run_until.hpp"

namespace velmora::offline {
namespace {

using namespace testing_support;
using velmora::testing::drain;
using velmora::testing::run_until;

// State, site and executor shared by the worker tests. The env is const once built, so a test that
// wants other behaviour copies *env into a new WorkerEnv and passes that to the wake call.
class DownloadWorker : public ::testing::Test {
 protected:
  // The callbacks capture this, so the worker must be done with them before the fixture goes. The
  // env is filled through a mutable pointer first and then stored as pointer to const.
  DownloadWorker() {
    auto made = std::make_shared<WorkerEnv>();
    made->state = root.state;
    made->notify_pages = [this] { ++events; };
    made->site_origin = []() -> Task<std::string> { co_return std::string(kSiteOrigin); };
    made->make_client = [this]() -> Result<HttpClient> { return site.client(); };
    made->executor = io.get_executor();
    env = made;
    // The jobs here are about the queue; the player is in place already.
    root.state->library.lock()->active = Player{std::string(kPlayerSchema), "1", std::string(64, 'a'), 1};
  }
  // The worker's last steps and the pool's last hand-backs finish while the site and the
  // state they use are still here.
  ~DownloadWorker() override { drain(io); }
  // Reads the flag on root's state only; a test that gives the worker another OfflineState has to
  // watch that state's own flag.
  bool idle() { return !root.state->worker_running.load(); }
  // Job states in queue order, for comparing the whole queue at once.
  std::vector<DownloadState> states() {
    std::vector<DownloadState> out;
    for (const auto& queued : root.library().queue) out.push_back(queued.state);
    return out;
  }

  boost::asio::io_context io;
  FakeSite site;
  QueueRoot root;
  // Counts notify_pages calls. It is atomic, so a call from another thread would also be counted
  // correctly.
  std::atomic<int> events{0};
  std::shared_ptr<const WorkerEnv> env;
};

// Paused and failed jobs do not count as work, and neither does a queued job while the whole queue
// is paused. The idle checks need no waiting because the wake call itself sets worker_running when
// it starts a worker.
TEST_F(DownloadWorker, WakeStartsNothingWithoutQueuedWork) {
  root.set_queue({job("jp", "c1", "e1", DownloadState::paused), job("jp", "c1", "e2", DownloadState::failed, "x")});
  wake_download_worker(env);
  EXPECT_TRUE(idle());
  root.set_queue({job("jp", "c1", "e1")}, true);
  wake_download_worker(env);
  EXPECT_TRUE(idle());
}

// Five jobs in one run: e0 is installed already and leaves the queue, the jp job without an
// episode fails, the community story gets a 404, e1 is downloaded, and e9 fails. Two leave and
// three stay, in their old order, so queue[0] is the second job, queue[1] the third and queue[2]
// the fifth.
TEST_F(DownloadWorker, JobOutcomes) {
  ReleaseSite release;
  release.publish(site);
  Chapter installed;
  installed.server = "jp";
  installed.package.id = "e0";
  root.state->library.lock()->chapters.emplace("jp/e0", installed);
  root.set_queue({job("jp", "c1", "e0"), job("jp", "c1", std::nullopt),
                  job("community", "123e4567-e89b-12d3-a456-426614174000", std::nullopt), job("jp", "c1", "e1"),
                  job("jp", "c1", "e9")});
  wake_download_worker(env);
  ASSERT_TRUE(run_until(io, [&] { return idle(); }, std::chrono::seconds(30)));
  const Library library = root.library();
  ASSERT_EQ(library.queue.size(), 3u);
  EXPECT_EQ(library.queue[0].error, "story_episode");
  EXPECT_EQ(library.queue[1].error, http_status_error(404)) << "the site lacks the community story";
  EXPECT_EQ(library.queue[2].error, "story_episode");  // e9 is not in the catalog
  for (const auto& failed : library.queue) EXPECT_EQ(failed.state, DownloadState::failed);
  EXPECT_TRUE(library.chapters.contains("jp/e1"));
  // The saved library must hold the same queue as memory, or a restart would bring back finished
  // jobs or lose the errors.
  EXPECT_EQ(load_library(root.state->root).queue, library.queue);
  EXPECT_GT(events.load(), 5);
  // The transfer slot is empty again once the worker ends, so a later pause or remove finds no old
  // download to cancel.
  EXPECT_EQ(root.state->transfer.get(), nullptr);
}

// With the change permit taken by the test, the worker starts but cannot pick a job. It counts as
// running while it waits, which is why the second wake adds no other worker.
TEST_F(DownloadWorker, OneWorkerAtATimeAndThePermitHoldsItBack) {
  ReleaseSite release;
  release.publish(site);
  root.set_queue({job("jp", "c1", "e1")});
  auto held = root.state->change_permit.try_acquire();
  ASSERT_TRUE(held);
  wake_download_worker(env);
  EXPECT_FALSE(idle());
  wake_download_worker(env);  // the running worker takes the new work
  // poll returns 0 when no handler is ready, so the worker has gone as far as it can without the
  // permit.
  ASSERT_TRUE(run_until(io, [&] { return io.poll() == 0; }, std::chrono::seconds(2)));
  EXPECT_EQ(states(), std::vector<DownloadState>{DownloadState::queued});  // waits for the permit
  held->release();
  ASSERT_TRUE(run_until(io, [&] { return idle(); }, std::chrono::seconds(30)));
  EXPECT_TRUE(root.library().queue.empty());
  EXPECT_TRUE(root.library().chapters.contains("jp/e1"));
}

// Picking a job has to be saved before the download begins. When that save fails, the job goes
// back to queued, nothing is requested and the worker stops instead of trying the same job
// forever.
TEST_F(DownloadWorker, FailedSaveAtPickKeepsTheJobQueuedAndEndsTheWorker) {
  root.set_queue({job("jp", "c1", "e1")});
  root.break_saves();
  wake_download_worker(env);
  ASSERT_TRUE(run_until(io, [&] { return idle(); }));
  EXPECT_EQ(states(), std::vector<DownloadState>{DownloadState::queued});
  EXPECT_TRUE(site.requests().empty());
}

// A missing player is fetched before the episode. In the first half the manifest is a 404, so the
// job fails with that status after a single request and never reaches the release files.
TEST_F(DownloadWorker, AJobWithoutAPlayerBringsOneInFirst) {
  ReleaseSite release;
  release.publish(site);
  root.state->library.lock()->active.reset();
  root.set_queue({job("jp", "c1", "e1")});
  wake_download_worker(env);
  ASSERT_TRUE(run_until(io, [&] { return idle(); }, std::chrono::seconds(30)));
  ASSERT_EQ(root.library().queue.size(), 1u);
  EXPECT_EQ(root.library().queue[0].error, "HTTP status 404") << "the site offers no player";
  EXPECT_EQ(site.paths(), std::vector<std::string>{"/downloads/story-player/v1/latest.json"});

  // With a player on offer the same job installs it as pending, then the episode.
  MinisignSigner publisher(3);
  // The key in the options belongs to the signer used below, so the manifest's signature checks
  // out for the second state only.
  OfflineOptions options;
  options.player_manifest_key = publisher.public_key();
  auto state = std::make_shared<OfflineState>(root.state->root.parent_path() / "second", Library{}, options);
  // The copy keeps the client factory, executor and event counter; only the state differs, with
  // its own folder and an empty library.
  auto second = std::make_shared<WorkerEnv>(*env);
  second->state = state;
  // Built once and kept, because the offered digest and size, the zip route and the reply body
  // must all describe the same bytes.
  const std::string archive = ZipWriter{}.player_files().bytes();
  const Player offered{std::string(kPlayerSchema), "2.0", sha256_hex(archive), archive.size()};
  const std::string manifest = write_json(player_to_json(offered));
  // The reply is a JSON array of two base64 strings, first the manifest text and then its
  // signature. The signature covers the exact bytes of manifest, so the text must not be written
  // again in another form.
  site.route("/downloads/story-player/v1/latest.json",
             {200, "OK", {},
              "[\"" + base64_encode(as_bytes(manifest)) + "\",\"" +
                  base64_encode(as_bytes(publisher.sign(manifest))) + "\"]"});
  site.route("/downloads/story-player/" + offered.sha256 + ".zip", {200, "OK", {}, archive});
  state->library.lock()->queue = {job("jp", "c1", "e1")};
  wake_download_worker(second);
  ASSERT_TRUE(run_until(io, [&] { return !state->worker_running.load(); }, std::chrono::seconds(30)));
  const Library library = *state->library.lock();
  // The new player lands in pending, while the job itself is finished and gone from the queue.
  EXPECT_EQ(library.pending, offered);
  EXPECT_TRUE(library.queue.empty());
  EXPECT_TRUE(library.chapters.contains("jp/e1"));
}

// One object answers 404 while the large ones are still trickling in. The job must take the 404 as
// its error; stopping the other downloads uses no user pause, so the state is failed and not
// paused.
TEST_F(DownloadWorker, AFailedDownloadFailsTheJobAtOnceWithItsError) {
  ReleaseSite release;
  const std::vector<std::string> large = add_large_objects(release);
  release.publish(site);
  trickle(site, large);
  site.route(object_route("B"), {404, "Not Found", {}, "", std::chrono::milliseconds(300)});
  root.set_queue({job("jp", "c1", "e1")});
  wake_download_worker(env);
  ASSERT_TRUE(run_until(io, [&] { return idle(); }, std::chrono::seconds(30)));
  const Library library = root.library();
  ASSERT_EQ(library.queue.size(), 1u);
  EXPECT_EQ(library.queue[0].state, DownloadState::failed) << "the abandoned downloads make no pause";
  EXPECT_EQ(library.queue[0].error, http_status_error(404));
  for (const std::string& bytes : large) {
    // An object gets its digest as file name only once it is complete, so none of the abandoned
    // ones may appear under that name.
    EXPECT_FALSE(std::filesystem::exists(root.state->root / "objects" / sha256_hex(bytes)));
  }
}

// An exception inside a job is turned into the error download_exception, and the worker carries
// on. Job e9 would otherwise fail with story_episode, so the error text shows which path was
// taken.
TEST_F(DownloadWorker, AJobThatThrowsEndsFailedAndTheNextJobRuns) {
  ReleaseSite release;
  release.publish(site);
  root.set_queue({job("jp", "c1", "e9"), job("jp", "c1", "e1")});
  auto throwing = std::make_shared<WorkerEnv>(*env);
  // Captured by reference in the factory, so the test has to wait for the worker to go idle before
  // it returns.
  std::atomic<int> clients{0};
  throwing->make_client = [&]() -> Result<HttpClient> {
    // The counter is read before it grows: the first call sees 0 and throws, the second sees 1 and
    // gets a working client.
    if (clients++ == 0) throw std::runtime_error("client set-up broke");
    return site.client();
  };
  wake_download_worker(throwing);
  ASSERT_TRUE(run_until(
      io, [&] { return idle(); }, std::chrono::seconds(30)));
  const Library library = root.library();
  ASSERT_EQ(library.queue.size(), 1u);
  EXPECT_EQ(library.queue[0].target.episode, "e9");
  EXPECT_EQ(library.queue[0].state, DownloadState::failed);
  EXPECT_EQ(library.queue[0].error, "download_exception");
  EXPECT_TRUE(library.chapters.contains("jp/e1")) << "the worker goes on with the next job";
  EXPECT_EQ(load_library(root.state->root).queue, library.queue);
  EXPECT_EQ(root.state->transfer.get(), nullptr);
}

}  // namespace
}  // namespace velmora::offline
