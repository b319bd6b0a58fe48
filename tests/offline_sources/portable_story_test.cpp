/*
 * Checks the two steps that bring in a portable story: fetch_portable_story, which checks the id,
 * builds the document path for a provider, downloads it and validates the result, and
 * deserialize_portable_story, which turns parsed JSON into a PortableStory. The fetch tests run
 * against a FakeSite that serves routed bodies and records requests, so they can also prove that
 * nothing was asked for. The reading tests skip the network and pin down defaults, accepted forms
 * and exact error texts.
 */
#include "app/src/offline_sources/portable_story.hpp"

#include <gtest/gtest.h>

#include "tests/offline/fake_site.hpp"
#include "tests/support/run_task.hpp"

namespace velmora::offline {
namespace {

using namespace testing_support;
using velmora::testing::run_task;

constexpr std::string_view kUuid = "123e4567-e89b-12d3-a456-426614174000";

ProviderServer gbp_jp() { return {Provider::gbp, "jp"}; }

// Only the deserialize step reports through the returned Result. The text must already be valid
// JSON, so syntax errors are tested through the fetch instead.
Result<PortableStory> read(std::string_view text) { return deserialize_portable_story(parse_json(text).value()); }

class PortableStoryFetch : public ::testing::Test {
 protected:
  // Runs the asynchronous fetch to its end and returns its result, so a test can look at the
  // requests recorded by site straight afterwards.
  Result<FetchedStory> fetch(ProviderServer provider, std::string id) {
    return run_task(fetch_portable_story(std::move(provider), std::move(id), std::string(kSiteOrigin), site.client()));
  }
  FakeSite site;
};

TEST_F(PortableStoryFetch, EachSourceHasItsDocumentPath) {
  const std::string body = R"({"schema":"velmora-portable-story-v1","story":{"title":"T"}})";
  struct Row {
    const char* label;
    ProviderServer provider;
    std::string id;
    std::string path;
  };
  // The provider decides the shape of the path: gbp and sekai put the server and then the id
  // before or after offline as shown, while community has an empty server and places the id in the
  // middle.
  const Row rows[] = {
      {"gbp", gbp_jp(), "event.12", "/api/v1/garupa/bestdori/jp/offline/event.12"},
      {"sekai", {Provider::sekai, "en"}, "unit.1", "/api/v1/sekai/en/offline/unit.1"},
      {"community", {Provider::community, ""}, std::string(kUuid),
       "/api/v1/community/stories/" + std::string(kUuid) + "/offline"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    site.route(row.path, FakeRoute{.body = body});
    auto fetched = fetch(row.provider, row.id);
    ASSERT_TRUE(fetched) << fetched.error();
    EXPECT_EQ(fetched->url.href(), std::string(kSiteOrigin) + row.path);
    EXPECT_EQ(fetched->story.story, parse_json(R"({"title":"T"})").value());
    EXPECT_EQ(site.paths().back(), row.path);
  }
}

TEST_F(PortableStoryFetch, RefusedIdsFetchNothing) {
  // The long id is 6 + 235 = 241 bytes and is otherwise well formed, so its length alone must
  // refuse it. The unit section is valid for sekai, as the path test shows, but not for gbp.
  const std::pair<const char*, std::string> rows[] = {
      {"a sekai-only section", "unit.1"},
      {"241 bytes", "event." + std::string(235, '1')},
      {"a slash", "event.1/2"},
      {"no full stop", "event"},
  };
  for (const auto& [label, id] : rows) {
    EXPECT_EQ(fetch(gbp_jp(), id), fail("story_episode")) << label;
  }
  // The id becomes part of the URL, so it has to be checked before a request is made. Without this
  // line a refusal that came after the download would pass too.
  EXPECT_TRUE(site.requests().empty());
}

TEST_F(PortableStoryFetch, DocumentsTheInstallCannotUseAreRefused) {
  const std::string path = "/api/v1/garupa/bestdori/jp/offline/event.12";
  struct Row {
    const char* label;
    std::string body;
    Result<FetchedStory> expected;
  };
  // A story of the wrong type and an unknown schema share the code story_manifest, while reading
  // and parsing errors pass through with their own text. Columns count from 1: the object fills
  // 49, a space takes 50 and the stray x is at 51.
  const Row rows[] = {
      {"story a list", R"({"schema":"velmora-portable-story-v1","story":[]})", fail("story_manifest")},
      {"story a text", R"({"schema":"velmora-portable-story-v1","story":"x"})", fail("story_manifest")},
      {"story null", R"({"schema":"velmora-portable-story-v1","story":null})", fail("story_manifest")},
      {"another schema", R"({"schema":"velmora-story-offline-v2","story":{}})", fail("story_manifest")},
      {"no story", R"({"schema":"velmora-portable-story-v1"})", fail("missing field `story`")},
      {"text after the value", R"({"schema":"velmora-portable-story-v1","story":{}} x)",
       fail("trailing characters at line 1 column 51")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Routing the same path again has to replace the earlier answer, since the rows share one
    // path.
    site.route(path, FakeRoute{.body = row.body});
    auto fetched = fetch(gbp_jp(), "event.12");
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error(), row.expected.error());
  }
  site.route(path, FakeRoute{.status = 404, .reason = "Not Found"});
  EXPECT_EQ(fetch(gbp_jp(), "event.12"), fail(http_status_error(404)));
  // This is 16 MiB plus one byte. Blanks alone are not valid JSON either, so getting manifest_size
  // shows that the size error comes ahead of a parse error.
  site.route(path, FakeRoute{.body = std::string(16777217, ' ')});
  EXPECT_EQ(fetch(gbp_jp(), "event.12"), fail("manifest_size"));
}

TEST(PortableStoryReading, DefaultsAndOptionalFields) {
  auto minimal = read(R"({"schema":"velmora-portable-story-v1","story":{}})");
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_TRUE(minimal->live2d.empty());
  EXPECT_TRUE(minimal->characters.empty());
  EXPECT_TRUE(minimal->assets.empty());
  EXPECT_FALSE(minimal->project);
  EXPECT_FALSE(minimal->thumbnail);
  // An explicit null project reads the same as an absent one. That leniency does not extend to the
  // lists: a null live2d is refused in the table below.
  EXPECT_EQ(read(R"({"schema":"velmora-portable-story-v1","story":{},"project":null})"), minimal);

  // Unknown members, note at the top and extra inside a pin, are skipped. A pin may be an object
  // or an array in the order url, sha256, bytes, and both forms give equal Pin values.
  auto full = read(R"({"note":{"x":[1]},"schema":"velmora-portable-story-v1","story":{"title":"T"},
      "live2d":[{"model":"a"}],"characters":[1,"c"],"project":{"p":0},"thumbnail":"/t.png",
      "assets":[{"url":"/a.png","sha256":"ab","bytes":3,"extra":true},["/b.png","cd",4]]})");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->live2d, std::vector<Json>{parse_json(R"({"model":"a"})").value()});
  EXPECT_EQ(full->characters.size(), 2u);
  EXPECT_EQ(full->project, parse_json(R"({"p":0})").value());
  EXPECT_EQ(full->thumbnail, "/t.png");
  EXPECT_EQ(full->assets, (std::vector<Pin>{{"/a.png", "ab", 3}, {"/b.png", "cd", 4}}));

  // The array form: six values (the thumbnail's position present), the seventh optional.
  auto array = read(R"(["velmora-portable-story-v1",{},[],[],null,null])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array, minimal);
}

TEST(PortableStoryReading, Refusals) {
  struct Row {
    const char* label;
    const char* text;
    const char* error;
  };
  // The array form with five values ends before the thumbnail's position and fails, although the
  // message speaks of 7 elements. For a repeated member the duplicate itself is the error, so the
  // parsed JSON must still hold both copies when it is read.
  const Row table[] = {
      {"live2d null", R"({"schema":"velmora-portable-story-v1","story":{},"live2d":null})",
       "invalid type: null, expected a sequence for field `live2d`"},
      {"characters a map", R"({"schema":"velmora-portable-story-v1","story":{},"characters":{}})",
       "invalid type: map, expected a sequence for field `characters`"},
      {"pin without bytes", R"({"schema":"velmora-portable-story-v1","story":{},"assets":[{"url":"/a","sha256":"x"}]})",
       "missing field `bytes`"},
      {"pin of two values", R"({"schema":"velmora-portable-story-v1","story":{},"assets":[["/a","x"]]})",
       "invalid length 2, expected struct Pin with 3 elements"},
      {"five values", R"(["velmora-portable-story-v1",{},[],[],null])",
       "invalid length 5, expected struct PortableStory with 7 elements"},
      {"schema twice", R"({"schema":"velmora-portable-story-v1","schema":"x","story":{}})", "duplicate field `schema`"},
  };
  for (const Row& row : table) EXPECT_EQ(read(row.text), fail(row.error)) << row.label;
}

}  // namespace
}  // namespace velmora::offline
