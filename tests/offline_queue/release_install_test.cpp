/*
 * Drives install_release against a fake site and checks three things: the chapter recorded in the
 * library, the object files on disk and the paths the site was asked for. A fixture test edits the
 * maps in `release`, publishes them as routes, runs the install to its end and reads the outcome
 * through `chapter()`. Objects are stored under the SHA-256 of their bytes, so a test can work out
 * a file's path from its content alone. Routes replaced after publishing play a failing or slow
 * server. The last two tests call download_missing_objects and commit_chapter without the fixture.
 */
#include "app/src/offline/release_install.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/files.hpp"
#include "tests/offline_queue/queue_fixture.hpp"
#include "tests/offline_queue/release_site.hpp"
#include "tests/support/run_task.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmora::offline {
namespace {

using namespace testing_support;
using velmora::testing::run_task;

class ReleaseInstall : public ::testing::Test {
 protected:
  // Publishes the release again on each call, so edits made between two installs reach the site. A
  // test that replaces one reply publishes first and calls install_release itself, because this
  // helper would route the release's own reply over it.
  Result<void> install(std::string chapter = "c1", std::string episode = "e1") {
    release.publish(site);
    return run_task(install_release(root.state, site.client(), std::string(kSiteOrigin), "jp", std::move(chapter),
                                    std::move(episode), transfer));
  }
  // Keeps the library in the fixture because the returned pointer points into its map. A later
  // call assigns `library` again, so a pointer from an earlier call must not be used after it.
  // Null means nothing is stored under "jp/e1".
  const Chapter* chapter() {
    library = root.library();
    auto found = library.chapters.find("jp/e1");
    return found == library.chapters.end() ? nullptr : &found->second;
  }
  std::string object_path(std::string_view bytes) { return (root.state->root / "objects" / sha256_hex(bytes)).string(); }

  FakeSite site;
  QueueRoot root;
  ReleaseSite release;
  std::shared_ptr<Transfer> transfer = std::make_shared<Transfer>();
  Library library;
};

TEST_F(ReleaseInstall, InstallsTheEpisodeAsAChapter) {
  release.episode["api/v1/servers/jp/stories"] = "S2";  // the episode manifest wins
  ASSERT_TRUE(install());
  const Chapter* installed = chapter();
  ASSERT_NE(installed, nullptr);
  EXPECT_EQ(installed->release_id, kReleaseId);
  EXPECT_EQ(installed->package.group_id, "c1");
  EXPECT_EQ(installed->package.group, Json("Chapter one"));
  EXPECT_EQ(installed->resources.at("api/v1/servers/jp/stories").sha256, sha256_hex("S2"));
  EXPECT_EQ(installed->package.bytes, transfer->total.load());
  EXPECT_EQ(transfer->bytes.load(), transfer->total.load());
  EXPECT_TRUE(std::filesystem::exists(object_path("episode one")));
  // Loads the library from the folder again, so a chapter that never reached the disk would fail
  // here.
  EXPECT_EQ(load_library(root.state->root).chapters, library.chapters);

  // A second install finds every object complete and sends no object request.
  const auto before = site.paths().size();
  ASSERT_TRUE(install());
  // Looks just at the paths the second install added. The pointer and manifests may be asked for
  // again, but object paths may not.
  for (std::size_t i = before; i < site.paths().size(); ++i) {
    EXPECT_EQ(site.paths()[i].find("/objects/"), std::string::npos) << site.paths()[i];
  }
}

TEST_F(ReleaseInstall, MissingOptionalMediaIsLeftOut) {
  release.publish(site);
  // Has to follow publish, which routes this same path with a 200.
  site.route("/downloads/stories/jp/" + std::string(kReleaseId) + "/objects/" + sha256_hex("PNG"), {410, "Gone", {}, ""});
  ASSERT_TRUE(run_task(install_release(root.state, site.client(), std::string(kSiteOrigin), "jp", "c1", "e1", transfer)));
  const Chapter* installed = chapter();
  ASSERT_NE(installed, nullptr);
  EXPECT_EQ(installed->package.missing_media, 1u);
  EXPECT_FALSE(installed->resources.contains("media/bg/one.png"));
  EXPECT_FALSE(installed->objects.contains(sha256_hex("PNG")));
  // Both sides must treat the absent object alike: if one still counted the 3 bytes of "PNG", they
  // would differ by 3.
  EXPECT_EQ(installed->package.bytes, transfer->total.load());
}

TEST_F(ReleaseInstall, RequiredObjectMissingStoresNothing) {
  release.publish(site);
  // "C" is the content of the characters resource in the common manifest. What decides here is
  // that the resource is required, not the status: a 404 for an object that is not required just
  // leaves it out.
  site.route("/downloads/stories/jp/" + std::string(kReleaseId) + "/objects/" + sha256_hex("C"), {404, "Not Found", {}, ""});
  EXPECT_EQ(run_task(install_release(root.state, site.client(), std::string(kSiteOrigin), "jp", "c1", "e1", transfer)).error(),
            http_status_error(404));
  EXPECT_EQ(chapter(), nullptr);
}

TEST_F(ReleaseInstall, Refusals) {
  struct Row {
    const char* label;
    std::function<void(ReleaseSite&)> edit;
    std::string chapter, episode, expected;
  };
  const Row rows[] = {
      {"no such chapter", [](ReleaseSite&) {}, "c9", "e1", "story_chapter"},
      {"no such episode", [](ReleaseSite&) {}, "c1", "e9", "story_episode"},
      {"uppercase manifest digest", [](ReleaseSite& r) { r.episode_manifest_override = std::string(64, 'A'); }, "c1",
       "e1", "story_manifest"},
      {"dot-dot resource", [](ReleaseSite& r) { r.episode["media/../x"] = "X"; }, "c1", "e1", "path"},
      {"required resource missing", [](ReleaseSite& r) { r.common.erase("api/v1/servers/jp/characters"); }, "c1", "e1",
       "story_manifest"},
      {"object too large",
       [](ReleaseSite& r) { r.extra_object_json = "\"" + std::string(64, 'd') + R"(":{"bytes":134217729,"mediaType":"x"})"; },
       "c1", "e1", "story_objects"},
      {"uppercase object digest",
       [](ReleaseSite& r) { r.extra_object_json = "\"" + std::string(64, 'D') + R"(":{"bytes":1,"mediaType":"x"})"; },
       "c1", "e1", "story_objects"},
  };
  for (const Row& row : rows) {
    FakeSite fresh;
    ReleaseSite edited;
    // The edit comes before publish because publish computes the digests and manifests from the
    // maps. The site and release are new for each row, while the root is shared, so a chapter
    // stored by one row would also show in the next.
    row.edit(edited);
    edited.publish(fresh);
    auto result = run_task(install_release(root.state, fresh.client(), std::string(kSiteOrigin), "jp", row.chapter,
                                           row.episode, std::make_shared<Transfer>()));
    ASSERT_FALSE(result) << row.label;
    EXPECT_EQ(result.error(), row.expected) << row.label;
    EXPECT_EQ(chapter(), nullptr) << row.label;
    // Each refusal has to come before the first object download, so bad input costs no object
    // traffic.
    for (const auto& path : fresh.paths()) EXPECT_EQ(path.find("/objects/"), std::string::npos) << row.label;
  }
}

TEST_F(ReleaseInstall, ObjectOfExactlyTheLimitPassesTheCheck) {
  // Listed but not required, and answered 404: the size check passes and the object is left out.
  release.extra_object_json = "\"" + std::string(64, 'd') + R"(":{"bytes":134217728,"mediaType":"x"})";
  // The extra digest is listed under "objects" with no resource naming it. "PNG" is served as
  // usual, so the count of 1 below is this object. One byte more, 134217729, is refused with
  // "story_objects" in the table above.
  ASSERT_TRUE(install());
  EXPECT_EQ(chapter()->package.missing_media, 1u);
}

TEST_F(ReleaseInstall, CancelAfterTheDownloadsStoresNothing) {
  release.publish(site);
  transfer->cancelled = true;  // every object then fails "paused" or is found complete
  EXPECT_EQ(run_task(install_release(root.state, site.client(), std::string(kSiteOrigin), "jp", "c1", "e1", transfer)).error(),
            "paused");
  EXPECT_EQ(chapter(), nullptr);
}

TEST_F(ReleaseInstall, UpdateReplacesTheChapterAndPrunesOldObjects) {
  ASSERT_TRUE(install());
  const std::string old_object = object_path("episode one");
  // The resource name stays and its content changes, which gives a new digest and so a second
  // object file. After the update no resource refers to the old file, and the install has to
  // delete it.
  release.episode["api/v1/servers/jp/stories/e1"] = "episode one, revised";
  ASSERT_TRUE(install());
  EXPECT_EQ(chapter()->resources.at("api/v1/servers/jp/stories/e1").sha256, sha256_hex("episode one, revised"));
  EXPECT_FALSE(std::filesystem::exists(old_object));
}

TEST_F(ReleaseInstall, TheFirstFailedDownloadAbandonsTheOthers) {
  // Five large objects trickle in while a required object fails: the install ends with that
  // failure without waiting for the large ones, which stay incomplete.
  const std::vector<std::string> large = add_large_objects(release);
  release.publish(site);
  // Replaces the routes of the five large objects, so it must come after publish.
  trickle(site, large);
  // The delay lets the large downloads get under way. Each needs 256 parts 10 ms apart, about 2.6
  // s, so none can be complete when this 404 arrives after 0.3 s.
  site.route(object_route("C"), {404, "Not Found", {}, "", std::chrono::milliseconds(300)});
  auto result =
      run_task(install_release(root.state, site.client(), std::string(kSiteOrigin), "jp", "c1", "e1", transfer));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), http_status_error(404));
  // The flag is how a pause is requested, so stopping the other downloads must not set it on the
  // caller's transfer.
  EXPECT_FALSE(transfer->cancelled.load()) << "a failure is no pause";
  for (const std::string& bytes : large) EXPECT_FALSE(std::filesystem::exists(object_path(bytes)));
  EXPECT_LT(transfer->bytes.load(), transfer->total.load());
  EXPECT_EQ(chapter(), nullptr);
}

// Each lane flushes and checks an object while its next one arrives. An object whose bytes
// are not its digest ends the install with "object_digest" and never gets its name; every
// object that got one holds its own bytes.
TEST_F(ReleaseInstall, AnObjectGetsItsNameOnlyOnceCheckedWhileTheNextOneArrives) {
  for (int i = 0; i < 24; ++i) {
    release.episode["media/m" + std::to_string(i)] = "media " + std::to_string(i) + std::string(200000, 'x');
  }
  release.publish(site);
  const std::string bad = release.episode["media/m7"];
  std::string wrong = bad;
  // Keeps the length and alters one byte, so a size check passes and the digest alone reveals the
  // change.
  wrong[0] = '?';
  site.route(object_route(bad), {200, "OK", {}, wrong});
  auto result =
      run_task(install_release(root.state, site.client(), std::string(kSiteOrigin), "jp", "c1", "e1", transfer));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "object_digest");
  EXPECT_EQ(chapter(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(object_path(bad)));
  EXPECT_FALSE(std::filesystem::exists(object_path(bad) + ".part")) << "a partial file that fails is deleted";
  for (const auto& entry : std::filesystem::directory_iterator(root.state->root / "objects")) {
    // Downloads that were cut off may leave files with an extension such as ".part". Those make no
    // claim about their content, so only bare names are checked.
    if (entry.path().has_extension()) continue;
    EXPECT_EQ(sha256_hex(read_file(entry.path()).value()), entry.path().filename().string());
  }
}

TEST_F(ReleaseInstall, TheManifestThatFailsFirstNamesTheError) {
  release.publish(site);
  const std::string manifests = "/downloads/stories/jp/" + std::string(kReleaseId) + "/manifests/";
  // The manifest's file name is the digest of its text, so the text is rebuilt with the same
  // function that publish uses.
  const std::string common = manifests + sha256_hex(ReleaseSite::manifest_json(release.common)) + ".json";
  const std::string episode = manifests + sha256_hex(ReleaseSite::manifest_json(release.episode)) + ".json";
  // The common manifest fails late, the episode manifest at once.
  site.route(common, {500, "Internal Server Error", {}, "", std::chrono::milliseconds(1500)});
  site.route(episode, {404, "Not Found", {}, ""});
  auto result = run_task(
      install_release(root.state, site.client(), std::string(kSiteOrigin), "jp", "c1", "e1", transfer));
  ASSERT_FALSE(result);
  // The 404 arrives well before the 500. An install that waited for the common manifest before
  // looking at the episode's would report 500 here.
  EXPECT_EQ(result.error(), http_status_error(404));
  EXPECT_EQ(chapter(), nullptr);
}

// Fewer downloads than lanes, each already in place: the lanes end at once, on any thread of
// a four-thread context, while the groups that join them are still being started. (With
// the lanes on the context itself, ThreadSanitizer saw a group's late start race with its
// own end on another thread.)
TEST(DownloadMissingObjects, LanesWithLittleOrNoWorkEndOnAnyThread) {
  FakeSite site;
  velmora::testing::TempDir dir;
  for (const std::size_t count : {0u, 1u, 7u}) {
    std::vector<ObjectRequest> requests;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string name = "object-" + std::to_string(i);
      const std::string bytes = "bytes of " + name;
      dir.write(name, bytes);
      requests.push_back({dir / name, std::string(kSiteOrigin) + "/" + name, sha256_hex(bytes), site.client(),
                          bytes.size(), false});
      expected.push_back(sha256_hex(bytes));
    }
    // Outcomes are compared as sorted lists, so the order in which the lanes finish does not
    // matter.
    std::sort(expected.begin(), expected.end());
    // The outcome depends on thread timing, so one pass proves little and each count is repeated
    // 200 times.
    for (int round = 0; round < 200; ++round) {
      auto outcomes = run_task(download_missing_objects(requests, std::make_shared<Transfer>()), 4);
      ASSERT_TRUE(outcomes) << outcomes.error();
      std::vector<std::string> present;
      for (const ObjectOutcome& outcome : *outcomes) {
        if (outcome.present) present.push_back(outcome.sha256);
      }
      std::sort(present.begin(), present.end());
      ASSERT_EQ(present, expected) << count << " objects, round " << round;
    }
  }
  EXPECT_TRUE(site.requests().empty()) << "objects in place cost no request";
}

TEST(CommitChapter, FailedSaveKeepsTheChapters) {
  QueueRoot root;
  Chapter old_chapter;
  old_chapter.server = "jp";
  old_chapter.package.id = "e1";
  old_chapter.release_id = "old";
  root.state->library.lock()->chapters.emplace("jp/e1", old_chapter);
  root.break_saves();
  Chapter replacement = old_chapter;
  replacement.release_id = "new";
  // The first commit replaces an existing key, so a failed save has to bring the old entry back.
  EXPECT_FALSE(commit_chapter(*root.state, replacement));
  EXPECT_EQ(root.library().chapters.at("jp/e1").release_id, "old");
  // The second commit adds a new key, and here undoing the change means removing the entry again.
  replacement.package.id = "e2";
  EXPECT_FALSE(commit_chapter(*root.state, replacement));
  EXPECT_FALSE(root.library().chapters.contains("jp/e2"));
}

}  // namespace
}  // namespace velmora::offline
