/*
 * Checks fetch_source_catalog, which downloads a provider's story list, turns its rows into
 * packages, stores them as a Catalog in the shared library state and saves library.json. The
 * section is checked before any request, rows with unusable ids are dropped, and a list that
 * cannot be read leaves the stored state alone. If a requested story is not in the list, its own
 * document is fetched and put in front. The tests look at three places: the requests FakeSite
 * recorded, the catalog in memory and the file on disk.
 */
#include "app/src/offline_sources/source_catalog.hpp"

#include <gtest/gtest.h>

#include "app/src/offline/library_file.hpp"
#include "app/src/offline_sources/catalog_row.hpp"
#include "app/src/offline_sources/portable_story.hpp"
#include "base/files.hpp"
#include "tests/offline/fake_site.hpp"
#include "tests/offline/offline_fixture.hpp"
#include "tests/support/run_task.hpp"

namespace velmora::offline {
namespace {

using namespace testing_support;
using velmora::testing::run_task;

constexpr std::string_view kUuid = "123e4567-e89b-12d3-a456-426614174000";
constexpr std::string_view kEventList = "/api/v1/garupa/bestdori/jp/offline-catalog/event";
constexpr std::string_view kCommunityList = "/api/v1/community/stories?offline=1";

class SourceCatalog : public ::testing::Test {
 protected:
  // server and section name the place in the library, separately from the provider that is asked:
  // gbp.jp and event are stored under gbp.jp/event, and an empty section gives the plain key
  // community.
  Result<void> fetch(ProviderServer provider, std::string server, std::string section,
                     std::optional<std::string> requested = std::nullopt) {
    return run_task(fetch_source_catalog(root.state, site.client(), std::string(kSiteOrigin), std::move(provider),
                                         std::move(server), std::move(section), std::move(requested)));
  }
  // Routes the list again on each call, so a test can fetch several times with different content.
  Result<void> fetch_gbp(std::string list, std::optional<std::string> requested = std::nullopt) {
    site.route(std::string(kEventList), FakeRoute{.body = std::move(list)});
    return fetch({Provider::gbp, "jp"}, "gbp.jp", "event", std::move(requested));
  }
  // Expects a catalog to be stored under the key already. The ids keep the stored order, repeats
  // included, which the tests on dropped rows and on requested stories depend on.
  std::vector<std::string> ids(std::string_view key) {
    std::vector<std::string> out;
    for (const Package& package : root.state->library.lock()->catalogs.at(std::string(key)).packages) {
      out.push_back(package.id);
    }
    return out;
  }

  FakeSite site;
  OfflineRoot root;
};

TEST_F(SourceCatalog, ProviderListIsStoredUnderServerAndSectionAndSaved) {
  ASSERT_TRUE(fetch_gbp(R"([{"id":"event.12","title":["イベント","Event"],"group":"G","groupId":"g1",
      "thumbnail":"/t.png","bytes":7}])"));
  EXPECT_EQ(site.paths(), std::vector<std::string>{std::string(kEventList)});
  Catalog expected;
  expected.schema = "velmora-portable-story-v1";
  expected.server = "gbp.jp";
  // One row becomes a package with a single episode that repeats the row's id, title and
  // thumbnail. The title stays JSON, so a list of names in several languages is kept whole.
  Package package;
  package.id = "event.12";
  package.title = parse_json(R"(["イベント","Event"])").value();
  package.bytes = 7;
  package.group = Json("G");
  package.group_id = "g1";
  package.thumbnail = "/t.png";
  package.episodes.push_back({"event.12", package.title, std::nullopt, "/t.png", std::nullopt});
  expected.packages.push_back(package);
  EXPECT_EQ(root.state->library.lock()->catalogs.at("gbp.jp/event"), expected);
  // Loading from disk proves that the catalog was saved as well as put in memory, and that the
  // fields set here survive the round trip.
  EXPECT_EQ(load_library(root.root()).catalogs.at("gbp.jp/event"), expected);
}

TEST_F(SourceCatalog, CommunityListComesWrappedAndHasNoSection) {
  const std::string upper = "123E4567-E89B-12D3-A456-426614174000";
  site.route(std::string(kCommunityList),
             FakeRoute{.body = R"({"stories":[{"id":")" + upper + R"(","title":"A"},
                                              {"id":"123e4567e-89b-12d3-a456-426614174000","title":"B"}]})"});
  ASSERT_TRUE(fetch({Provider::community, ""}, "community", ""));
  EXPECT_EQ(site.paths(), std::vector<std::string>{std::string(kCommunityList)});
  EXPECT_EQ(ids("community"), std::vector<std::string>{upper}) << "misplaced hyphens drop the row";

  // The outer array stands for the envelope and its first value for stories, hence the double
  // brackets. This fetch also replaces the catalog stored by the one before it.
  site.route(std::string(kCommunityList), FakeRoute{.body = R"([[{"id":")" + std::string(kUuid) + R"(","title":"C"}]])"});
  ASSERT_TRUE(fetch({Provider::community, ""}, "community", ""));
  EXPECT_EQ(ids("community"), std::vector<std::string>{std::string(kUuid)}) << "the array form of the envelope";
}

TEST_F(SourceCatalog, SectionsAreCheckedBeforeAnyFetch) {
  // The three refusals differ: community takes no section, sekai does not know band, and gbp
  // cannot do without one.
  EXPECT_EQ(fetch({Provider::community, ""}, "community", "event"), fail("story_section"));
  EXPECT_EQ(fetch({Provider::sekai, "en"}, "sekai.en", "band"), fail("story_section"));
  EXPECT_EQ(fetch({Provider::gbp, "jp"}, "gbp.jp", ""), fail("story_section"));
  EXPECT_TRUE(site.requests().empty());
  EXPECT_TRUE(root.state->library.lock()->catalogs.empty());
}

TEST_F(SourceCatalog, RowsWithIdsTheProviderRefusesAreDroppedInOrder) {
  // An id needs a known section, a full stop and something after it, must not hold a slash, and is
  // too long at 6 + 235 = 241 bytes. A bad row is left out without failing the list. Neither a
  // band id in the event list nor a repeated id is a reason to drop a row.
  ASSERT_TRUE(fetch_gbp(R"([{"id":"event","title":"x"},{"id":"event.12","title":"a"},{"id":"event.","title":"x"},
      {"id":"foo.12","title":"x"},{"id":"event.)" + std::string(235, '1') + R"(","title":"x"},
      {"id":"event.1/2","title":"x"},{"id":"band.3","title":"b"},{"id":"event.12","title":"again"}])"));
  EXPECT_EQ(ids("gbp.jp/event"), (std::vector<std::string>{"event.12", "band.3", "event.12"}));
}

TEST_F(SourceCatalog, RowFields) {
  // coverUrl is a second name for thumbnail and also reaches the episode. The array row gives only
  // id and title, so the fields after them fall back to their defaults.
  ASSERT_TRUE(fetch_gbp(R"([{"id":"event.1","title":"a","coverUrl":"/c.png"},["event.2","b"],
      {"id":"event.3","title":"c","coverUrl":null}])"));
  // Takes a copy, because what lock() returns is a temporary that is gone at the end of the
  // statement.
  const Catalog stored = root.state->library.lock()->catalogs.at("gbp.jp/event");
  EXPECT_EQ(stored.packages[0].thumbnail, "/c.png");
  EXPECT_EQ(stored.packages[0].episodes.at(0).thumbnail, "/c.png");
  EXPECT_EQ(stored.packages[1].bytes, 0u);
  EXPECT_TRUE(stored.packages[1].group.is_null());
  EXPECT_FALSE(stored.packages[2].thumbnail);
  const std::string saved = read_file(root.root() / "library.json").value();
  // The search includes both quotes, so a member such as groupId could not match it by accident.
  EXPECT_EQ(saved.find("\"group\""), std::string::npos) << "a null group is not written";
}

TEST_F(SourceCatalog, ListsThatDoNotReadFailAndStoreNothing) {
  // Puts an empty catalog in memory without saving it. It must survive the failures below, and
  // since no file was written here, a library.json at the end could only come from a failed fetch.
  root.state->library.lock()->catalogs.emplace("gbp.jp/event", Catalog{});
  struct Row {
    const char* label;
    const char* list;
    const char* error;
  };
  // thumbnail and coverUrl fill the same field, so giving both counts as a duplicate and is
  // reported under the name thumbnail. Unlike a bad id, a row that does not read fails the whole
  // list.
  const Row rows[] = {
      {"thumbnail and coverUrl", R"([{"id":"event.1","title":"a","thumbnail":"/t","coverUrl":"/c"}])",
       "duplicate field `thumbnail`"},
      {"coverUrl twice", R"([{"id":"event.1","title":"a","coverUrl":"/t","coverUrl":"/c"}])",
       "duplicate field `thumbnail`"},
      {"an object with stories", R"({"stories":[]})", "invalid type: map, expected a sequence"},
      {"a row without title", R"([{"id":"event.1"}])", "missing field `title`"},
      {"a row of one value", R"([["event.1"]])", "invalid length 1, expected struct CatalogRow with 6 elements"},
      {"negative bytes", R"([{"id":"event.1","title":"a","bytes":-1}])",
       "invalid type: number, expected u64 for field `bytes`"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto result = fetch_gbp(row.list);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), row.error);
  }
  site.route(std::string(kCommunityList), FakeRoute{.body = R"([{"id":")" + std::string(kUuid) + R"(","title":"A"}])"});
  // A bare list of rows is taken for the array form of the envelope, so its first row, an object,
  // is read as stories and has the wrong type.
  EXPECT_EQ(fetch({Provider::community, ""}, "community", ""),
            fail("invalid type: map, expected a sequence for field `stories`"));
  site.route(std::string(kCommunityList), FakeRoute{.body = "{}"});
  EXPECT_EQ(fetch({Provider::community, ""}, "community", ""), fail("missing field `stories`"));
  // The count of one also shows that the failed community fetches added no entry of their own.
  EXPECT_EQ(root.state->library.lock()->catalogs.size(), 1u);
  EXPECT_EQ(root.state->library.lock()->catalogs.at("gbp.jp/event"), Catalog{});
  EXPECT_FALSE(std::filesystem::exists(root.root() / "library.json"));
}

TEST_F(SourceCatalog, RequestedStory) {
  const std::string list = R"([{"id":"event.1","title":"listed"}])";
  ASSERT_TRUE(fetch_gbp(list, "event.1"));
  EXPECT_EQ(site.paths().size(), 1u) << "a listed story costs no further fetch";

  site.route("/api/v1/garupa/bestdori/jp/offline/event.9",
             FakeRoute{.body = R"({"schema":"velmora-portable-story-v1","story":{"title":["九","Nine"]},
                "thumbnail":"/nine.png","assets":[{"url":"/a","sha256":"x","bytes":5},["/b","y",6]]})"});
  // event.9 is not in the list, so its document is fetched after the list and turned into a
  // package.
  ASSERT_TRUE(fetch_gbp(list, "event.9"));
  EXPECT_EQ(site.paths().back(), "/api/v1/garupa/bestdori/jp/offline/event.9");
  const Catalog stored = root.state->library.lock()->catalogs.at("gbp.jp/event");
  ASSERT_EQ(stored.packages.size(), 2u);
  const Package& first = stored.packages[0];
  EXPECT_EQ(first.id, "event.9");
  EXPECT_EQ(first.title, parse_json(R"(["九","Nine"])").value());
  EXPECT_EQ(first.thumbnail, "/nine.png");
  // The document gives no total, so the size is the sum of its pinned assets, 5 + 6 = 11.
  EXPECT_EQ(first.bytes, 11u);
  EXPECT_TRUE(first.group.is_null());
  EXPECT_FALSE(first.group_id);
  EXPECT_EQ(stored.packages[1].id, "event.1");

  site.route("/api/v1/garupa/bestdori/jp/offline/event.8",
             FakeRoute{.body = R"({"schema":"velmora-portable-story-v1","story":{}})"});
  ASSERT_TRUE(fetch_gbp(list, "event.8"));
  EXPECT_EQ(root.state->library.lock()->catalogs.at("gbp.jp/event").packages[0].title, Json("event.8"))
      << "a story without title is named by its id";

  // Counted beforehand because the next fetch should add one request: the list is downloaded, then
  // unit.1 is refused for gbp before its document is asked for.
  const auto requests = site.paths().size();
  EXPECT_EQ(fetch_gbp(list, "unit.1"), fail("story_episode"));
  EXPECT_EQ(site.paths().size(), requests + 1) << "only the list";
  // event.9 is gone because each successful fetch replaces the catalog instead of adding to it.
  // The refused request replaced nothing, so event.8 is still first.
  EXPECT_EQ(ids("gbp.jp/event"), (std::vector<std::string>{"event.8", "event.1"})) << "the stored catalog stays";
  // No route is set for this story, so the site answers 404. The list had already been read by
  // then, yet the stored catalog must not change until the requested story is there too.
  EXPECT_EQ(fetch_gbp(list, "event.404"), fail(http_status_error(404)));
  EXPECT_EQ(ids("gbp.jp/event"), (std::vector<std::string>{"event.8", "event.1"}));
}

TEST_F(SourceCatalog, AnEmptyListReplacesTheStoredCatalog) {
  ASSERT_TRUE(fetch_gbp(R"([{"id":"event.1","title":"a"}])"));
  // An empty list is a valid answer and not a failure, so it clears the earlier packages in memory
  // and on disk while the key itself remains.
  ASSERT_TRUE(fetch_gbp("[]"));
  EXPECT_TRUE(ids("gbp.jp/event").empty());
  EXPECT_TRUE(load_library(root.root()).catalogs.at("gbp.jp/event").packages.empty());
}

TEST_F(SourceCatalog, AFailedSaveKeepsTheNewCatalogInMemory) {
  // A plain file under this name makes the save fail.
  root.dir.write("offline-stories", "not a folder");
  auto result = fetch_gbp(R"([{"id":"event.1","title":"a"}])");
  EXPECT_FALSE(result);
  // The catalog is put in memory before the save and is not rolled back, so the caller gets an
  // error while the new list can still be used.
  EXPECT_EQ(ids("gbp.jp/event"), std::vector<std::string>{"event.1"});
}

}  // namespace
}  // namespace velmora::offline
