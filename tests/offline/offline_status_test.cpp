/*
 * Fills an offline library in memory and a few folders on disk, then checks the JSON that
 * offline_stories_reply builds from them. Some cases compare the whole text, others read one field
 * such as bytes or thumbnail. The InstalledCovers cases edit one chapter, store it and read its
 * package back as shown. Library locks are held in inner blocks or as temporaries, so they are
 * released before the reply is built. The last case checks update_targets, which works on a plain
 * Library and needs no state or disk.
 */
#include "app/src/offline/offline_status.hpp"

#include <gtest/gtest.h>

#include "app/src/offline/cover_scheme.hpp"
#include "app/src/offline/library_storage.hpp"
#include "tests/offline/offline_fixture.hpp"

namespace velmora::offline {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Each digest is 64 characters long, like a SHA-256 in hex, and differs from the others, so a
// cover URL tells which object was chosen. The names promise no media type: the fixture below
// stores kPng2 as image/webp.
const std::string kPng(64, '1');
const std::string kPng2(64, '2');
const std::string kGif(64, '3');

TEST(OfflineStatus, EmptyLibraryWithoutFolders) {
  OfflineRoot root;
  // Absent players and an absent transfer are written as null, not left out, so the key set stays
  // the same for an empty library.
  EXPECT_EQ(write_json(offline_stories_reply(*root.state)),
            R"({"installed":[],"catalogs":{},"bytes":0,"player":null,"pendingPlayer":null,"transfer":null,)"
            R"("queue":[],"queuePaused":false})");
}

TEST(OfflineStatus, DiskUseCountsEachDigestOnceAndFoldersAsListed) {
  OfflineRoot root;
  Chapter a = make_chapter();
  a.objects[kPng] = Object{1000, "image/png"};
  Chapter b = make_chapter();
  b.package.id = "2";
  // Both chapters list the same digest, so its 1000 bytes must enter the sum once, not twice.
  b.objects[kPng] = Object{1000, "image/png"};
  {
    auto library = root.state->library.lock();
    library->chapters.emplace("jp/1001", a);
    library->chapters.emplace("jp/2", b);
  }
  root.dir.write("offline-stories/objects/" + kGif, std::string(77, 'x'));  // listed by no chapter
  root.dir.write("offline-stories/partial-assets/x/y/part", "12345");
  root.dir.write("offline-stories/players/p/index.html", "1234567");
  // These 500 bytes can be reached only through the two links below. Following either the folder
  // link or the file link would raise the total.
  root.dir.write("outside/big", std::string(500, 'x'));
  fs::create_symlink(root.dir / "outside", root.root() / "players" / "link");
  fs::create_symlink(root.dir / "outside" / "big", root.root() / "players" / "file-link");
  // 1000 is the size the chapters declare for the shared digest, which has no file here; 5 is the
  // partial asset and 7 the player page. The 77 bytes of the unlisted object stay out.
  EXPECT_EQ(offline_stories_reply(*root.state).find("bytes")->if_u64(), 1000u + 5u + 7u);
}

TEST(OfflineStatus, DiskUseWhileAnUnreadableLibraryHoldsTheCleanUpsCountsTheObjectsHeld) {
  OfflineRoot root;
  Chapter a = make_chapter();
  a.objects[kPng] = Object{1000, "image/png"};
  root.state->library.lock()->chapters.emplace("jp/1001", a);
  root.dir.write("offline-stories/objects/" + kGif, std::string(77, 'x'));  // owned by the kept library
  // With this file present the object sum comes from the files in the objects folder, 77 bytes,
  // and not from the 1000 that the chapter declares without a file.
  root.dir.write("offline-stories/library.unreadable-20260101T000000Z.json", "{");
  EXPECT_EQ(offline_stories_reply(*root.state).find("bytes")->if_u64(), 77u);
  // Once a library is saved the clean-ups run again and the listed objects count.
  ASSERT_TRUE(save_library(*root.state, *root.state->library.lock()));
  // The sum is back to declared sizes: the 77-byte file is no longer part of it.
  EXPECT_EQ(offline_stories_reply(*root.state).find("bytes")->if_u64(), 1000u);
}

TEST(OfflineStatus, FolderSizeOfMissingFolderIsZero) {
  velmora::testing::TempDir dir;
  EXPECT_EQ(folder_size(dir / "nothing"), 0u);
  // A path that names a plain file also gives 0, not its 3 bytes.
  EXPECT_EQ(folder_size(dir.write("file", "abc")), 0u);
}

// Cases change `chapter` in place and call package() to see the result. Changes add up within one
// case but never reach the next, because gtest builds a new fixture for each.
class InstalledCovers : public ::testing::Test {
 protected:
  OfflineRoot root;
  Chapter chapter = make_chapter();

  void SetUp() override {
    // The media type decides what can be a cover: png and webp objects give one in the cases
    // below, gif does not.
    chapter.objects = {{kPng, {1, "image/png"}}, {kPng2, {1, "image/webp"}}, {kGif, {1, "image/gif"}}};
    chapter.package.manifest = "pm";
    // The first thumbnail has no matching resource. The second finds its resource once the leading
    // slash is dropped, as the resource keys have none.
    chapter.package.episodes = {
        Episode{"e1", Json("1"), "m1", "https://elsewhere.test/none.png", {}},
        Episode{"e2", Json("2"), "m2", "/covers/e2.png", 5},
    };
    chapter.resources = {{"covers/e2.png", {kPng2, {}}}};
  }

  Json package() {
    // insert_or_assign matters because a case calls this several times: emplace would keep the
    // first chapter and hide later edits. The temporary lock ends with this statement.
    root.state->library.lock()->chapters.insert_or_assign("jp/1001", chapter);
    const Json reply = offline_stories_reply(*root.state);
    // Returns the value itself, since `reply` and the pointers into it end with this function.
    return *reply.find("installed")->as_array().at(0).find("package");
  }
};

TEST_F(InstalledCovers, EpisodesLoseManifestsAndRemoteThumbnailsPackageTakesTheFirstEpisodeCover) {
  // e1 has no cover to show, so the first one found is that of e2 and the package takes it too.
  // The manifests m1 and m2 disappear while the package keeps pm.
  const Json shown = package();
  EXPECT_EQ(write_json(shown),
            R"({"id":"1001","title":"Chapter","manifest":"pm","bytes":0,"episodes":[{"id":"e1","title":"1"},)"
            R"({"id":"e2","title":"2","thumbnail":")" + cover_object_url(kPng2) +
                R"(","bytes":5}],"group":["グループ","Group"],"groupId":"g7","thumbnail":")" + cover_object_url(kPng2) +
                R"(","missing_media":0})");
}

TEST_F(InstalledCovers, ThumbnailQueryIsTriedFirstAndNonImagesGiveNoCover) {
  // The two keys differ only in the query and lead to different objects, so the digest in the URL
  // shows which key matched.
  chapter.resources["covers/a.png?v=2"] = Reference{kPng, {}};
  chapter.resources["covers/a.png"] = Reference{kPng2, {}};
  chapter.package.thumbnail = "/covers/a.png?v=2";
  EXPECT_EQ(*package().find("thumbnail"), Json(cover_object_url(kPng)));
  // No key carries ?v=3, so the lookup drops the query and finds covers/a.png, which is kPng2. The
  // host plays no part in the match.
  chapter.package.thumbnail = "https://site.test/covers/a.png?v=3";
  EXPECT_EQ(*package().find("thumbnail"), Json(cover_object_url(kPng2)));
  chapter.package.thumbnail = "covers/a.png";
  EXPECT_EQ(*package().find("thumbnail"), Json(cover_object_url(kPng2)));
  chapter.resources["gif.png"] = Reference{kGif, {}};
  chapter.package.thumbnail = "/gif.png";
  // Without this, the cover of e2 would still be there to take the place of the refused gif.
  chapter.package.episodes.clear();
  EXPECT_EQ(package().find("thumbnail"), nullptr);
}

TEST_F(InstalledCovers, ThumbnailsWithSpacesAndNonAsciiNamesFindTheirResource) {
  chapter.package.episodes.clear();
  // The keys hold decoded names, so an escaped thumbnail has to be decoded to match, while the raw
  // spellings match as they are.
  chapter.resources = {{"covers/表紙 1.png", {kPng, {}}}, {"covers/a|b.png", {kPng2, {}}}, {"covers/100%.png", {kPng, {}}}};
  // The escapes in the second row are the UTF-8 bytes of the name in the first, so both reach one
  // key. In 100%.png the percent sign is followed by .p, which is no hex pair, and it must stay a
  // plain character. A backslash is not taken for a slash.
  const std::pair<const char*, std::optional<std::string>> rows[] = {
      {"https://site.test/covers/表紙 1.png", cover_object_url(kPng)},
      {"/covers/%E8%A1%A8%E7%B4%99%201.png", cover_object_url(kPng)},
      {"covers/a|b.png", cover_object_url(kPng2)},
      {"covers/100%.png", cover_object_url(kPng)},
      {"covers\\a|b.png", std::nullopt},
  };
  for (const auto& [thumbnail, expected] : rows) {
    SCOPED_TRACE(thumbnail);
    chapter.package.thumbnail = thumbnail;
    // Kept in a variable because `shown` points into it.
    const Json shown_package = package();
    const Json* shown = shown_package.find("thumbnail");
    if (expected) {
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(*shown, Json(*expected));
    } else {
      EXPECT_EQ(shown, nullptr);
    }
  }
}

TEST_F(InstalledCovers, BackgroundMarkerNeedsItsLeadingSlash) {
  chapter.package.episodes.clear();
  chapter.resources = {{"scenario/background/b1.png", {kPng, {}}}};
  EXPECT_EQ(package().find("thumbnail"), nullptr);
  // Here a slash stands before scenario, so the marker matches. b0.gif comes first by name but is
  // no usable image, so b1.png is taken.
  chapter.resources = {{"assets/scenario/background/b0.gif", {kGif, {}}},
                       {"assets/scenario/background/b1.png", {kPng, {}}}};
  EXPECT_EQ(*package().find("thumbnail"), Json(cover_object_url(kPng)));
}

TEST(OfflineStatus, CatalogsQueueAndPlayersAreShownAsStored) {
  OfflineRoot root;
  {
    auto library = root.state->library.lock();
    Catalog catalog;
    catalog.schema = "velmora-story-offline-v2";
    catalog.server = "jp";
    // Unlike an installed package, a catalog package keeps the episode manifest and the remote
    // thumbnail.
    catalog.packages.push_back(Package{"p", Json("P"), "pm", 1, {Episode{"e", Json("E"), "em", "https://site.test/t.png", {}}}});
    library->catalogs.emplace("jp", catalog);
    library->queue.push_back(DownloadJob{{"jp", "p", {}}, "T", DownloadState::downloading, {}, false});
    library->queue_paused = true;
    library->active = make_player('a');
    // The previous player is stored but does not appear in the expected text, which has only
    // player and pendingPlayer.
    library->previous = make_player('b');
  }
  // The counters are set after publishing and still show in the reply, because the slot and this
  // pointer share one transfer.
  auto transfer = publish_transfer(root.state->transfer);
  transfer->bytes = 3;
  transfer->total = 9;
  EXPECT_EQ(write_json(offline_stories_reply(*root.state)),
            R"({"installed":[],"catalogs":{"jp":{"schema":"velmora-story-offline-v2","server":"jp","common":"",)"
            R"("packages":[{"id":"p","title":"P","manifest":"pm","bytes":1,"episodes":[{"id":"e","title":"E",)"
            R"("manifest":"em","thumbnail":"https://site.test/t.png"}],"missing_media":0}]}},"bytes":0,)"
            R"("player":{"schema":"velmora-story-player-v2","version":"va","sha256":")" + std::string(64, 'a') +
                R"(","bytes":100},"pendingPlayer":null,"transfer":{"bytes":3,"total":9,"discovering":false},)"
                R"("queue":[{"server":"jp","chapter":"p","title":"T","state":"downloading","update":false}],)"
                R"("queuePaused":true})");
  end_transfer(root.state->transfer, transfer);
  EXPECT_TRUE(offline_transfer_reply(*root.state).is_null());
}

TEST(UpdateTargets, Table) {
  Library library;
  Chapter grouped = make_chapter("jp");
  // With the language "en" the second title of the pair is the one expected below.
  grouped.package.title = Json(JsonArray{Json("ja title"), Json("en title")});
  library.chapters.emplace("jp/1001", grouped);
  Chapter ungrouped = make_chapter("intl");
  // Without a group id this chapter gives no update target, although the library holds it.
  ungrouped.package.group_id.reset();
  library.chapters.emplace("intl/1001", ungrouped);
  Chapter source = make_chapter("gbp.jp");
  source.package.id = "event.1";
  library.chapters.emplace("gbp.jp/event.1", source);

  const std::vector<OfflineTarget> targets = {
      {"jp", "1001", "ignored", "old"},
      {"intl", "1001", {}, {}},
      {"gbp.jp", "event.1", "ep", "old"},
      {"jp", "missing", {}, {}},
  };
  // Four targets go in and two come out. For jp the group g7 becomes the chapter, the old chapter
  // id 1001 replaces "ignored" as the episode, and the title comes from the library. The gbp.jp
  // target keeps its chapter and episode and only has its title renewed. The ungrouped and the
  // missing chapter drop out.
  EXPECT_EQ(update_targets(targets, library, "en"),
            (std::vector<OfflineTarget>{{"jp", "g7", "1001", "en title"}, {"gbp.jp", "event.1", "ep", "Chapter"}}));
}

}  // namespace
}  // namespace velmora::offline
