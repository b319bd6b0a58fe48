/*
 * Installs stories from a local nginx into a library on disk and checks what is stored, what the
 * story scheme serves back and which requests it cost. A test publishes files and a story document
 * on `site`, runs the install, then reads the chapter from the library in `root` and the request
 * log of nginx. Both live for one test, so a second install in the same test meets the catalog,
 * objects and partial files the first one left. A request count means something only once the test
 * has waited for the lines the run must give.
 */
#include "app/src/offline_sources/source_story_install.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <future>
#include <map>
#include <thread>

#include "app/src/offline/library_file.hpp"
#include "app/src/offline/player_record.hpp"
#include "app/src/offline/story_scheme.hpp"
#include "app/src/offline_queue/download_worker.hpp"
#include "base/files.hpp"
#include "tests/offline/offline_fixture.hpp"
#include "tests/offline_sources/source_site.hpp"
#include "tests/support/run_task.hpp"
#include "tests/support/run_until.hpp"

namespace velmora::offline {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using velmora::testing::NginxRequest;
using velmora::testing::run_task;

constexpr std::string_view kStoryId = "event.12";
// Where put_story publishes kStoryId, written out to be compared with logged URIs; it has to
// change along with the id.
constexpr std::string_view kStoryPath = "/api/v1/garupa/bestdori/jp/offline/event.12";
// The catalog request that goes with kStoryId: its last segment is the part of the id before the
// dot.
constexpr std::string_view kListPath = "/api/v1/garupa/bestdori/jp/offline-catalog/event";

// The absolute form of an archive file's URL. A test passes another `host`, such as
// "cn.velmora.app", to check that the install takes it for the same site and stores the
// root-relative path.
std::string archive_url(std::string_view relative, std::string_view host = "velmora.app") {
  return "https://" + std::string(host) + std::string(kArchive) + std::string(relative);
}
// The name a file has in Chapter::resources: its site path without the leading slash, so
// "assets/bg.png" gives "api/v1/garupa/bestdori/jp/raw/assets/bg.png".
std::string archive_key(std::string_view relative) { return std::string(kArchive.substr(1)) + std::string(relative); }

std::string upper(std::string text) {
  // toupper is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// `extra` is spliced in as raw text right after the story value, so it has to begin with a comma,
// as in `,"assets":[...]`.
std::string story_text(std::string story, std::string extra = {}) {
  return R"({"schema":"velmora-portable-story-v1","story":)" + story + extra + "}";
}

class SourceStoryInstall : public ::testing::Test {
 protected:
  // The options go through the constructor because nginx is created with `site`, before SetUp
  // runs.
  explicit SourceStoryInstall(velmora::testing::NginxOptions options = {}) : site(std::move(options)) {}

  // Makes a new Transfer for the run, so a cancel set on an earlier one does not stop this one,
  // and leaves it in `transfer` for the test to read afterwards.
  Result<void> install(std::string id = std::string(kStoryId)) {
    transfer = std::make_shared<Transfer>();
    return run_task(install_source_story(root.state, site.client(), std::string(kProductOrigin), {Provider::gbp, "jp"},
                                         "gbp.jp", std::move(id), transfer));
  }
  // Gives a copy, so the caller can go on using the chapter after the library's lock is released;
  // nullopt means that nothing was committed under this id.
  std::optional<Chapter> chapter(std::string_view id = kStoryId) {
    auto library = root.state->library.lock();
    auto found = library->chapters.find("gbp.jp/" + std::string(id));
    if (found == library->chapters.end()) return std::nullopt;
    return found->second;
  }
  // Goes from resource name to digest to file, since objects are stored under their sha256. A name
  // the chapter lacks makes at() throw, which fails the test.
  std::string object_text(const Chapter& installed, std::string_view resource) {
    return read_file(root.root() / "objects" / installed.resources.at(std::string(resource)).sha256).value();
  }
  /// The requests nginx has logged; `count` waits for that many to be written.
  std::vector<NginxRequest> requests(std::size_t count = 0) { return site.nginx().wait_for_requests(count); }
  /// True once nginx has logged a request that `matches`, false when none comes in time.
  template <class Match>
  bool logged(Match matches) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The log is read before the clock is checked, so it is looked at once even if the deadline
    // has already passed.
    do {
      const auto seen = requests();
      if (std::any_of(seen.begin(), seen.end(), matches)) return true;
      std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }
  /// How many of the first `total` logged requests (waited for) asked for `uri`.
  std::size_t requests_for(std::string_view uri, std::size_t total) {
    // A result of zero proves that `uri` was not asked for only if `total` covers the whole run;
    // with a smaller number its line might still be unwritten.
    std::size_t n = 0;
    for (const NginxRequest& request : requests(total)) n += request.uri == uri;
    return n;
  }

  SourceSite site;
  OfflineRoot root;
  // The Transfer of the latest run, shared with the install so that a test can watch its byte
  // count or cancel it from outside.
  std::shared_ptr<Transfer> transfer;
};

// A story with every kind of asset: pinned and unpinned files, a file that is gone, a model
// file whose "FileReferences" hold relative names and an absolute site URL, a model with its
// textures, an atlas with two pages, a thumbnail, and source data that is not entered.
class FullStory : public SourceStoryInstall {
 protected:
  void SetUp() override {
    // The title, group, group id and size all differ from what the story gives or the install adds
    // up, so the test can tell which source each package member came from.
    site.put(kListPath, R"([{"id":"event.12","title":"Listed","group":"Band","groupId":"g9","bytes":1}])");
    site.put_file("assets/bg.png", bg);
    site.put_file("assets/voice.mp3", "ID3 voice");
    site.put_file("assets/pinned.bin", pinned);
    site.put_file("assets/thumb.png", "PNG thumb");
    site.put_file("res/model/model3.json", model_file);
    site.put_file("res/model/m.moc3", "MOC3");
    site.put_file("res/model/tex/t0.png", "T0");
    // The URL under "Meta" is a lure: it would be requested if this file were searched for further
    // assets.
    site.put_file("res/model/p.json", R"({"Meta":{"x":"/api/v1/garupa/bestdori/jp/raw/assets/never.png"}})");
    site.put_file("res/body/desc.json", R"({"model":"body.moc","textures":["skin.png"]})");
    site.put_file("res/body/body.moc", "BODY");
    site.put_file("res/body/skin.png", "SKIN");
    // A page name is the first line after a blank one. Here "\r\n" and the line holding just a tab
    // count as blank, and the spaces before "page1.png" and the "\r" after it have to be trimmed.
    site.put_file("res/atlas/char.atlas", "\r\n  page1.png\r\nsize: 2,2\n\t\npage2.png\nformat: RGBA8888\n");
    site.put_file("res/atlas/page1.png", "P1");
    site.put_file("res/atlas/page2.png", "P2");
    // The background has another host and a fragment, both of which the stored path loses, while
    // the query of "voice" stays part of its name. "gone.png" and "skip.png" were not published:
    // the first is asked for and counted as missing, the second sits under "raw" and must not be
    // asked for.
    site.put_story(kStoryId, story_text(R"({"title":"Twelve","chapterName":"Chapter","chapterKey":"c12",
        "background":")" + archive_url("assets/bg.png", "cn.velmora.app") + R"(#frag",
        "voice":"/api/v1/garupa/bestdori/jp/raw/assets/voice.mp3?v=2",
        "gone":"/api/v1/garupa/bestdori/jp/raw/assets/gone.png",
        "raw":{"skip":"/api/v1/garupa/bestdori/jp/raw/assets/skip.png"}})",
                                        R"(,"live2d":[{"model":")" + archive_url("res/model/model3.json") + R"("},
          {"body":"/api/v1/garupa/bestdori/jp/raw/res/body/desc.json"}],
        "characters":[{"atlas":"/api/v1/garupa/bestdori/jp/raw/res/atlas/char.atlas"}],
        "thumbnail":")" + archive_url("assets/thumb.png") + R"(",
        "assets":[)" + pin_json(std::string(kArchive) + "assets/pinned.bin", pinned) + "]"));
  }

  const std::string bg = "PNG background";
  // "Moc" and "Textures" are relative and could be stored as they are; the absolute "Physics" URL
  // is what forces a rewritten copy of this file.
  const std::string model_file = R"({"Version":3,"FileReferences":{"Moc":"m.moc3","Textures":["tex/t0.png"],
      "Physics":"https://cn.velmora.app/api/v1/garupa/bestdori/jp/raw/res/model/p.json"}})";
  const std::string pinned = std::string(1000, 'p');
};

// Takes one install of the full story through its results in turn: resource names, package,
// document, requests, rewritten model, object folder, saved library and playback.
TEST_F(FullStory, InstallsTheStoryAsAChapterTheStorySchemeServes) {
  ASSERT_TRUE(install()) << "install";
  EXPECT_TRUE(transfer->discovering.load());
  const auto installed = chapter();
  ASSERT_TRUE(installed);

  std::vector<std::string> names;
  for (const auto& [name, reference] : installed->resources) names.push_back(name);
  std::vector<std::string> expected = {"offline/document.json"};
  // These are 15 names for 14 files: voice.mp3 is entered both with and without its query, though
  // it is fetched once.
  for (const char* file : {"assets/bg.png", "assets/pinned.bin", "assets/thumb.png", "assets/voice.mp3",
                           "assets/voice.mp3?v=2", "res/atlas/char.atlas", "res/atlas/page1.png",
                           "res/atlas/page2.png", "res/body/body.moc", "res/body/desc.json", "res/body/skin.png",
                           "res/model/m.moc3", "res/model/model3.json", "res/model/p.json", "res/model/tex/t0.png"}) {
    expected.push_back(archive_key(file));
  }
  // The document was put in first but sorts after the "api/" keys, and the chapter gives its
  // resource names in sorted order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);

  // The package: the catalog's, changed by what the story says of itself.
  const Package& package = installed->package;
  EXPECT_EQ(package.id, kStoryId);
  EXPECT_EQ(package.title, Json("Twelve"));
  EXPECT_EQ(package.episodes.at(0).title, Json("Twelve"));
  EXPECT_EQ(package.group, Json("Chapter"));
  EXPECT_EQ(package.group_id, "c12");
  EXPECT_EQ(package.missing_media, 1u) << "gone.png";
  EXPECT_EQ(package.thumbnail, "/" + archive_key("assets/thumb.png"));
  EXPECT_EQ(package.episodes.at(0).thumbnail, package.thumbnail);
  // The release id is the digest of the written resource table, so the same resources give the
  // same release; the second-install test relies on that.
  EXPECT_EQ(installed->release_id, sha256_hex(write_resources(installed->resources)));
  EXPECT_EQ(package.manifest, installed->release_id);
  std::uint64_t bytes = 0;
  // The sum runs over objects, not resources: content with two names counts once, and the fetched
  // form of the model counts although no resource names it.
  for (const auto& [digest, object] : installed->objects) bytes += object.bytes;
  EXPECT_EQ(package.bytes, bytes);
  EXPECT_EQ(installed->objects.at(sha256_hex(pinned)).media_type, "application/octet-stream");

  // The document names the site's files by root-relative path; source data stays as it was.
  const Json document = parse_json(object_text(*installed, "offline/document.json")).value();
  const Json& story = *document.as_object().find("story");
  EXPECT_EQ(story.as_object().find("background")->as_string(), std::string(kArchive) + "assets/bg.png");
  EXPECT_EQ(story.as_object().find("voice")->as_string(), std::string(kArchive) + "assets/voice.mp3?v=2");
  EXPECT_EQ(*document.as_object().find("provider"), Json(true));
  // The story, the list and 15 assets.
  EXPECT_EQ(requests_for(std::string(kArchive) + "assets/skip.png", 17), 0u);
  EXPECT_EQ(requests_for(std::string(kArchive) + "assets/never.png", 17), 0u) << "p.json is no descriptor kind";
  // The calls above have already waited for 17 lines, so this one needs no wait and shows that no
  // further request has been logged.
  EXPECT_EQ(requests().size(), 17u);

  // The model file named an absolute URL: it is stored rewritten. The fetched form is no
  // resource but stays among the objects, so that its receipt holds for the next install.
  const std::string model = object_text(*installed, archive_key("res/model/model3.json"));
  const std::string fetched_model = sha256_hex(model_file);
  EXPECT_TRUE(installed->objects.contains(fetched_model));
  // Checks every resource, since the fetched form must not be reachable under any name; only the
  // rewritten one may be played.
  for (const auto& [name, reference] : installed->resources) EXPECT_NE(reference.sha256, fetched_model) << name;
  EXPECT_NE(model.find(R"("Physics":"/api/v1/garupa/bestdori/jp/raw/res/model/p.json")"), std::string::npos) << model;
  EXPECT_EQ(installed->objects.at(installed->resources.at(archive_key("res/model/model3.json")).sha256).media_type,
            "application/json");
  EXPECT_EQ(installed->resources.at(archive_key("res/body/desc.json")).sha256,
            sha256_hex(R"({"model":"body.moc","textures":["skin.png"]})"))
      << "relative names only: stored as fetched";
  // Looks from the disk side: a file in the folder that the chapter does not list would be a
  // leftover that its size leaves out.
  for (const auto& entry : fs::directory_iterator(root.root() / "objects")) {
    EXPECT_TRUE(installed->objects.contains(entry.path().filename().string())) << entry.path();
  }
  // Loads the library afresh from disk, so a change made only in memory would show up here.
  EXPECT_EQ(load_library(root.root()).chapters, root.state->library.lock()->chapters) << "saved";

  // Played like an own story: the story scheme serves its resources from the session.
  root.open_session(*installed, make_player('a'));
  // Sends the request through the scheme handler and reads the whole body, as a player would get
  // it.
  const auto get = [&](std::string path) {
    return read_through(serve_story_request(*root.state, request("GET", url_on(kStorySchemeName, path))));
  };
  EXPECT_EQ(get(std::string(kArchive) + "assets/bg.png").body, bg);
  EXPECT_EQ(get(std::string(kArchive) + "assets/voice.mp3?v=2").body, "ID3 voice");
  EXPECT_EQ(get("/offline/document.json").body, write_json(document));
  // The missing file became no resource, so the scheme answers 404 for it, although the document
  // still names its path.
  EXPECT_EQ(get(std::string(kArchive) + "assets/gone.png").status, 404);
}

TEST_F(FullStory, ASecondInstallOnlyRevalidates) {
  ASSERT_TRUE(install());
  // Kept as a string, because the second install replaces the chapter it was read from.
  const std::string release = chapter()->release_id;
  ASSERT_TRUE(install());
  EXPECT_EQ(chapter()->release_id, release);

  // nginx logs each answer once it is out, in no fixed order across the two runs: the first
  // sent the story, the list and 15 assets; the second the story and the 14 unpinned assets.
  std::map<std::string, std::vector<NginxRequest>> by_uri;
  // 32 lines in all, grouped by URI because a line's place in the log does not tell which run it
  // belongs to.
  for (const NginxRequest& request : requests(17 + 15)) by_uri[request.uri].push_back(request);
  EXPECT_EQ(by_uri[std::string(kStoryPath)].size(), 2u);
  EXPECT_EQ(by_uri[std::string(kListPath)].size(), 1u) << "the catalog is stored";
  EXPECT_EQ(by_uri[std::string(kArchive) + "assets/pinned.bin"].size(), 1u) << "a stored pinned object costs nothing";
  // Nothing was stored for the missing file, so there is no validator to send and each run asks
  // for it afresh.
  EXPECT_EQ(by_uri[std::string(kArchive) + "assets/gone.png"].size(), 2u);
  std::size_t revalidated = 0;
  for (const auto& [uri, seen] : by_uri) {
    // These four URIs have counts or statuses of their own, checked above or not revalidated; 17
    // URIs less these 4 leave 13 for the loop.
    if (uri == kStoryPath || uri == kListPath || uri.ends_with("/pinned.bin") || uri.ends_with("/gone.png")) continue;
    SCOPED_TRACE(uri);
    ASSERT_EQ(seen.size(), 2u);
    std::size_t conditional = 0;
    for (const NginxRequest& request : seen) {
      // The first run had no stored ETag to send, so a missing If-None-Match marks its request and
      // a full 200 is expected.
      if (request.if_none_match.empty()) {
        EXPECT_EQ(request.status, 200) << "the first run";
        continue;
      }
      ++conditional;
      EXPECT_EQ(request.status, 304);
      EXPECT_EQ(request.body_bytes, 0u);
    }
    EXPECT_EQ(conditional, 1u) << "the second run asked only with If-None-Match";
    revalidated += conditional;
  }
  // Of the 14 unpinned assets, the missing one is never revalidated, which leaves 13. The total
  // also guards against a loop that skipped too much.
  EXPECT_EQ(revalidated, 13u);
}

// The smallest install: the link in "text" is on the site but is no asset path, so it is neither
// fetched nor rewritten, and the document is the single resource.
TEST_F(SourceStoryInstall, WithoutCatalogOrAssetsTheDocumentIsTheChapter) {
  site.put_story(kStoryId, story_text(R"({"text":"https://velmora.app/readme","n":1})"));
  ASSERT_TRUE(install());
  const auto installed = chapter();
  ASSERT_TRUE(installed);
  ASSERT_EQ(installed->resources.size(), 1u);
  const std::string document = object_text(*installed, "offline/document.json");
  // Members the story leaves out are written with defaults, empty arrays and a null project, while
  // "schema" is not carried over.
  EXPECT_EQ(document, R"({"story":{"text":"https://velmora.app/readme","n":1},"live2d":[],"characters":[],)"
                      R"("project":null,"provider":true})");
  EXPECT_EQ(installed->package.bytes, document.size());
  EXPECT_EQ(installed->package.title, Json(std::string(kStoryId))) << "no title, no catalog: the id";
  EXPECT_TRUE(installed->package.group.is_null());
  EXPECT_EQ(installed->package.episodes.size(), 1u);
  EXPECT_EQ(installed->package.missing_media, 0u);
  // Waits for two requests, the story and the list. The failed list request does not fail the
  // install; the package just falls back to the id.
  EXPECT_EQ(requests_for(kListPath, 2), 1u) << "asked for the catalog, which the site lacks";
}

// Each row breaks one rule of a pin, its URL, its digest or its size, and gives the exact error
// the install must end with.
TEST_F(SourceStoryInstall, PinsAreCheckedBeforeAnyAssetIsFetched) {
  const std::string digest = sha256_hex("x");
  struct Row {
    const char* label;
    std::string pin;
    Result<void> expected;
  };
  // The size limit is 128 * 1024 * 1024 = 134217728 bytes, so the last row is the first size that
  // is refused.
  const Row rows[] = {
      {"http", R"({"url":"http://velmora.app/api/v1/garupa/bestdori/jp/raw/assets/a.png","sha256":")" + digest +
                   R"(","bytes":1})",
       fail("story_asset_url")},
      {"another host", R"({"url":"https://example.com/api/v1/garupa/bestdori/jp/raw/assets/a.png","sha256":")" +
                           digest + R"(","bytes":1})",
       fail("story_asset_url")},
      {"upper-case digest", R"({"url":"/api/v1/garupa/bestdori/jp/raw/assets/a.png","sha256":")" +
                                upper(digest) + R"(","bytes":1})",
       fail("story_asset_pin")},
      {"a digest naming a path", R"({"url":"/api/v1/garupa/bestdori/jp/raw/assets/a.png","sha256":"../../x","bytes":1})",
       fail("story_asset_pin")},
      {"one byte over 128 MiB", R"({"url":"/api/v1/garupa/bestdori/jp/raw/assets/a.png","sha256":")" + digest +
                                    R"(","bytes":134217729})",
       fail("story_asset_pin")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A good pin stands before the bad one: if files were fetched while pins were still being
    // read, "assets/ok.png" would appear in the log.
    site.put_story(kStoryId, story_text("{}", R"(,"assets":[)" + pin_json(std::string(kArchive) + "assets/ok.png", "ok") +
                                                  "," + row.pin + "]"));
    EXPECT_EQ(install(), row.expected);
  }
  EXPECT_FALSE(chapter());
  // Each refused story cost its own request and nothing more: neither the list nor an asset.
  const std::size_t refused = std::size(rows);
  EXPECT_EQ(requests_for(kStoryPath, refused), refused);
  // The total equals the five story requests, so the refusal also came before the catalog was
  // asked for.
  EXPECT_EQ(requests().size(), refused);

  // 128 MiB exactly is a size a pin may give; the site lacks the file, so it counts as missing.
  site.put_story(kStoryId, story_text("{}", R"(,"assets":[{"url":"/api/v1/garupa/bestdori/jp/raw/assets/big.bin",)"
                                            R"("sha256":")" + digest + R"(","bytes":134217728}])"));
  ASSERT_TRUE(install());
  // A pinned file the site does not have is counted and the install still succeeds; only a
  // malformed pin refuses the whole story.
  EXPECT_EQ(chapter()->package.missing_media, 1u);
}

TEST_F(SourceStoryInstall, MoreThan30000AssetsFailBeforeAnyFetch) {
  std::string pins;
  // The loop includes 30000, so it makes 30001 pins, one over the limit. They share one digest but
  // have different URLs, which shows that assets are not counted by digest.
  for (int i = 0; i <= 30000; ++i) {
    if (i > 0) pins += ',';
    pins += R"({"url":"/api/v1/garupa/bestdori/jp/raw/assets/)" + std::to_string(i) + R"(.bin","sha256":")" +
            std::string(64, 'a') + R"(","bytes":1})";
  }
  site.put_story(kStoryId, story_text("{}", R"(,"assets":[)" + pins + "]"));
  EXPECT_EQ(install(), fail("story_asset_count"));
  // Unlike a malformed pin, too many assets are noticed after the list was fetched, so two
  // requests are expected here and no asset among them.
  const auto seen = requests(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].uri, kStoryPath);
  EXPECT_EQ(seen[1].uri, kListPath);
  EXPECT_FALSE(chapter());
}

TEST_F(SourceStoryInstall, DescriptorsThatNameThemselvesOrEachOtherEnd) {
  // a.json names itself and b.json, and b.json names both back, once as "./b.json", which must
  // resolve to the same key. Without a record of what was already taken, discovery would not end.
  site.put_file("res/loop/a.json", R"({"FileReferences":{"Next":"b.json","Self":"a.json"}})");
  site.put_file("res/loop/b.json", R"({"FileReferences":{"Back":"a.json","Self":"./b.json","Tex":"t.png"}})");
  site.put_file("res/loop/t.png", "T");
  site.put_story(kStoryId, story_text(R"({"model":"/api/v1/garupa/bestdori/jp/raw/res/loop/a.json"})"));
  ASSERT_TRUE(install());
  const auto installed = chapter();
  ASSERT_TRUE(installed);
  EXPECT_TRUE(installed->resources.contains(archive_key("res/loop/a.json")));
  EXPECT_TRUE(installed->resources.contains(archive_key("res/loop/b.json")));
  EXPECT_TRUE(installed->resources.contains(archive_key("res/loop/t.png")));
  for (const char* file : {"res/loop/a.json", "res/loop/b.json", "res/loop/t.png"}) {
    // Five requests make the whole run: the story, the list and these three files, each fetched
    // once however often it is named.
    EXPECT_EQ(requests_for(std::string(kArchive) + file, 5), 1u) << file;
  }
}

// The last batch's file comes slowly: its first 64 KiB at once, the rest at 16 KiB/s.
velmora::testing::NginxOptions slow_folder() {
  velmora::testing::NginxOptions options;
  // Only this folder is slowed. A 128 KiB file sends 64 KiB at full speed and the other 64 KiB at
  // 16 KiB/s, which leaves about four seconds in which to cancel.
  options.server_config = "location /api/v1/garupa/bestdori/jp/raw/assets/slow/ { limit_rate_after 64k; limit_rate 16k; }\n";
  return options;
}

class SlowLastBatch : public SourceStoryInstall {
 protected:
  SlowLastBatch() : SourceStoryInstall(slow_folder()) {}
};

TEST_F(SlowLastBatch, ACancelInTheLastBatchPausesAndTheNextRunResumes) {
  std::string names;
  for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
    // A different letter in each file gives six different digests, so all six fit into one batch,
    // and 6 * 10 bytes give the 60 that the wait below compares with.
    site.put_file(std::string("assets/") + name + ".bin", std::string(10, name[0]));
    names += R"(,")" + std::string(name) + R"(":"/api/v1/garupa/bestdori/jp/raw/assets/)" + name + R"(.bin")";
  }
  const std::string slow(128 * 1024, 's');
  const std::string slow_path = site.put_file("assets/slow/z.bin", slow);
  // "z" is named first in the story but its key "assets/slow/z.bin" sorts after "assets/a.bin" to
  // "assets/f.bin", so the six small files fill the first batch and the slow one is left for the
  // last.
  site.put_story(kStoryId, story_text(R"({"z":")" + slow_path + R"(")" + names + "}"));

  // The test does not use install() here, because it needs the Transfer in hand while the run is
  // still going on another thread.
  transfer = std::make_shared<Transfer>();
  // The lambda holds its own reference to the Transfer, so it does not read the `transfer` member,
  // which the second install replaces.
  auto running = std::async(std::launch::async, [this, shared = transfer] {
    return run_task(install_source_story(root.state, site.client(), std::string(kProductOrigin), {Provider::gbp, "jp"},
                                         "gbp.jp", std::string(kStoryId), shared));
  });
  // Cancel once the slow file is arriving: the first batch (six files of 10 bytes) is then
  // stored, and the rest of the slow file is still to come.
  const auto slow_file_arriving = [&] { return transfer->bytes.load() > 60; };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!slow_file_arriving() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // If this fails and the test returns early, the destructor of the std::async future waits for
  // the run, so the fixture is not destroyed under it.
  ASSERT_TRUE(slow_file_arriving());
  transfer->cancelled.store(true);
  // get() also waits for the other thread to finish, so the library and the folders below are read
  // after the run has ended.
  EXPECT_EQ(running.get(), fail("paused"));
  EXPECT_FALSE(chapter()) << "nothing is committed";
  bool partial_kept = false;
  for (const auto& entry : fs::directory_iterator(root.root() / "partial-assets")) {
    // An empty .part file would not do: the next run can ask for a range only if some bytes were
    // kept.
    partial_kept = partial_kept || (entry.path().extension() == ".part" && entry.file_size() > 0);
  }
  EXPECT_TRUE(partial_kept);

  // install() brings a new Transfer whose cancel flag is not set.
  ASSERT_TRUE(install());
  ASSERT_TRUE(chapter());
  // Comparing the whole text shows that the kept part and the resumed rest were joined without a
  // gap or an overlap.
  EXPECT_EQ(object_text(*chapter(), slow_path.substr(1)), slow);
  // nginx logs a request once its answer is out, which may be just after the client has it.
  const bool resumed = logged([&](const NginxRequest& request) {
    // Status 206 means that nginx accepted the range. With If-Range it does so only while the file
    // is unchanged, and otherwise sends the whole body with 200, so old and new bytes cannot be
    // mixed.
    return request.uri == slow_path && request.status == 206 && request.range.starts_with("bytes=") &&
           !request.if_range.empty();
  });
  EXPECT_TRUE(resumed) << "the slow file goes on from its partial body";
}

// Runs the same install by way of the download queue, with the site's origin and the HTTP client
// handed to the worker through WorkerEnv.
TEST_F(SourceStoryInstall, TheWorkerInstallsASourceJob) {
  site.put_file("assets/bg.png", "BG");
  site.put_story(kStoryId, story_text(R"({"title":"By the worker","bg":"/api/v1/garupa/bestdori/jp/raw/assets/bg.png"})"));
  velmora::testing::DrainedContext io;
  auto env = std::make_shared<WorkerEnv>();
  env->state = root.state;
  env->notify_pages = [] {};
  env->site_origin = []() -> Task<std::string> { co_return std::string(kProductOrigin); };
  env->make_client = [this]() -> Result<HttpClient> { return site.client(); };
  // The worker's work is posted to `io`, which this thread turns in run_until below; without that
  // the job would not advance.
  env->executor = io.get_executor();
  root.state->library.lock()->active = make_player('a');
  root.state->library.lock()->queue = {
      // The job names the same server and story id that install() passes, so chapter() finds the
      // result under the same key.
      DownloadJob{{"gbp.jp", std::string(kStoryId), std::nullopt}, "t", DownloadState::queued, {}, false}};
  wake_download_worker(env);
  // The end of the worker is seen by its running flag; the 30 seconds only keep a stuck worker
  // from hanging the test.
  ASSERT_TRUE(velmora::testing::run_until(io, [&] { return !root.state->worker_running.load(); },
                                          std::chrono::seconds(30)));
  const Library library = root.state->library.get();
  // The message is evaluated only when the check fails, so at(0) is not reached with an empty
  // queue; a job that is still there gives its error.
  EXPECT_TRUE(library.queue.empty()) << library.queue.at(0).error.value_or("");
  ASSERT_TRUE(chapter());
  EXPECT_EQ(chapter()->package.title, Json("By the worker"));
}

}  // namespace
}  // namespace velmora::offline
