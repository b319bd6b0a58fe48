// The pieces of a source story install that need no site: the package a story gets, the
// batches pending assets are taken in, atlas page lines and descriptor reading.
#include <gtest/gtest.h>

#include "app/src/offline_sources/asset_batch.hpp"
#include "app/src/offline_sources/asset_descriptor.hpp"
#include "app/src/offline_sources/source_story_package.hpp"
#include "base/crypto.hpp"
#include "base/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmora::offline {
namespace {

// Sets only the schema, the story and the thumbnail; the other members keep their defaults, which
// the document test relies on. Malformed JSON fails at value().
PortableStory story(std::string_view story_json, std::optional<std::string> thumbnail = std::nullopt) {
  PortableStory made;
  made.schema = "velmora-portable-story-v1";
  made.story = parse_json(story_json).value();
  made.thumbnail = std::move(thumbnail);
  return made;
}

// For URLs that are known to parse; value() fails the test on others.
WebUrl url(std::string_view text) { return parse_web_url(text).value(); }

// Checks which source wins for each package member: the story's own value where it is usable, else
// the catalog's, else the id as title.
TEST(SourceStoryPackage, CatalogPackageAndTheStorysChanges) {
  Catalog catalog;
  Package listed;
  listed.id = "event.1";
  listed.title = Json("Listed");
  listed.group = Json("Band");
  listed.group_id = "g1";
  listed.thumbnail = "/listed.png";
  listed.bytes = 9;
  // The episode's thumbnail differs from the package's, so the check after the table can tell
  // whether a silent story leaves it alone.
  listed.episodes.push_back({"event.1", Json("Listed"), std::nullopt, "/episode.png", std::nullopt});
  Package other = listed;
  other.id = "event.2";
  // Another package comes first and the wanted one is there twice, so it has to be found by id and
  // a duplicate must do no harm.
  catalog.packages = {other, listed, listed};

  struct Row {
    const char* label;
    // Null stands for a site without a catalog.
    const Catalog* catalog;
    PortableStory story;
    Json title;
    Json group;
    std::optional<std::string> group_id;
    std::optional<std::string> thumbnail;
  };
  // Null members and an empty or non-text chapterKey count as not given, but an empty episodeImage
  // is a value and replaces the catalog's. A title may be any non-null JSON, such as the array
  // ["T"].
  const Row rows[] = {
      {"listed, story silent", &catalog, story("{}"), Json("Listed"), Json("Band"), "g1", "/listed.png"},
      {"empty chapterKey and null chapterName keep the catalog's", &catalog,
       story(R"({"chapterKey":"","chapterName":null,"title":null})"), Json("Listed"), Json("Band"), "g1",
       "/listed.png"},
      {"the story's members win", &catalog,
       story(R"({"title":["T"],"chapterName":"C","chapterKey":"k","episodeImage":"/e.png"})"),
       parse_json(R"(["T"])").value(), Json("C"), "k", "/e.png"},
      {"the portable thumbnail before episodeImage", &catalog, story(R"({"episodeImage":"/e.png"})", "/p.png"),
       Json("Listed"), Json("Band"), "g1", "/p.png"},
      {"an empty episodeImage is taken", &catalog, story(R"({"episodeImage":""})"), Json("Listed"), Json("Band"), "g1",
       ""},
      {"a chapterKey that is no text", &catalog, story(R"({"chapterKey":7})"), Json("Listed"), Json("Band"), "g1",
       "/listed.png"},
      {"no catalog: the story's title", nullptr, story(R"({"title":"Own"})", "/p.png"), Json("Own"), Json(), std::nullopt,
       "/p.png"},
      {"no catalog, no title: the id", nullptr, story("{}"), Json("event.1"), Json(), std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const Package package = source_story_package(row.catalog, "event.1", row.story);
    EXPECT_EQ(package.id, "event.1");
    EXPECT_EQ(package.title, row.title);
    EXPECT_EQ(package.group, row.group);
    EXPECT_EQ(package.group_id, row.group_id);
    EXPECT_EQ(package.thumbnail, row.thumbnail);
    ASSERT_EQ(package.episodes.size(), 1u);
    EXPECT_EQ(package.episodes[0].title, row.title) << "the first episode follows the title";
  }
  // With nothing said by the story, the episode keeps "/episode.png" and does not take over the
  // package's "/listed.png".
  EXPECT_EQ(source_story_package(&catalog, "event.1", story("{}")).episodes[0].thumbnail, "/episode.png");

  // A listed package without episodes gets the one a story row would have.
  catalog.packages[1].episodes.clear();
  // packages[1] is the first entry with the id "event.1"; the one episode expected here is made
  // from the package.
  const Package bare = source_story_package(&catalog, "event.1", story("{}"));
  ASSERT_EQ(bare.episodes.size(), 1u);
  EXPECT_EQ(bare.episodes[0].id, "event.1");
}

// Compares the written text, so the order of the members is fixed too; the schema and the
// thumbnail do not go into the document.
TEST(SourceStoryPackage, Document) {
  PortableStory made = story(R"({"a":1})");
  made.live2d = {Json("m")};
  EXPECT_EQ(write_json(story_document(made, Provider::community)),
            R"({"story":{"a":1},"live2d":["m"],"characters":[],"project":null,"provider":false})");
  // An empty project object is written as {}, distinct from the null of a story without one.
  // "provider" is false for a community story and true here.
  made.project = Json(JsonObject());
  EXPECT_EQ(write_json(story_document(made, Provider::sekai)),
            R"({"story":{"a":1},"live2d":["m"],"characters":[],"project":{},"provider":true})");
}

// Shows that a batch passes over an asset whose pinned digest it already holds, and goes on
// filling up with later ones.
TEST(AssetBatch, SixAtATimeAndOneFetchPerDigest) {
  const std::string same(64, 'a');
  PendingAssets pending;
  // With a digest the asset is pinned at a size of 1 byte; without one it has no pin, so its
  // content is not known beforehand and cannot clash with another.
  const auto add = [&](std::string key, std::optional<std::string> digest) {
    std::optional<Pin> pin;
    if (digest) pin = Pin{key, *digest, 1};
    pending.emplace(key, AssetEntry{url("https://velmora.app/" + key), pin});
  };
  add("k0", same);
  add("k1", same);  // the same object as k0: a later batch
  for (int i = 2; i < 8; ++i) add("k" + std::to_string(i), std::nullopt);
  add("k8", std::string(64, 'b'));

  std::vector<std::vector<std::string>> batches;
  // Ends because take_asset_batch removes from `pending` what it hands out; an asset it passed
  // over stays for a later call.
  while (!pending.empty()) {
    std::vector<std::string> keys;
    for (const BatchItem& item : take_asset_batch(pending)) keys.push_back(item.key);
    batches.push_back(keys);
  }
  // The first call takes k0, passes over k1 for its equal digest and fills up to six with k2 to
  // k6. The second takes k1, now without a rival, then k7 and k8.
  EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{{"k0", "k2", "k3", "k4", "k5", "k6"}, {"k1", "k7", "k8"}}));
}

// The kind is read from the URL's path: a query does not hide ".json", a server's "sources" path
// counts as JSON without an extension, and the extension is case-sensitive.
TEST(AssetDescriptor, KindsAndAtlasPages) {
  EXPECT_EQ(descriptor_kind(url("https://velmora.app/a/m.model3.json?x=1")), DescriptorKind::json);
  EXPECT_EQ(descriptor_kind(url("https://velmora.app/api/v1/servers/jp/sources/x")), DescriptorKind::json);
  EXPECT_EQ(descriptor_kind(url("https://velmora.app/a/c.atlas")), DescriptorKind::atlas);
  EXPECT_EQ(descriptor_kind(url("https://velmora.app/a/c.ATLAS")), DescriptorKind::none);
  EXPECT_EQ(descriptor_kind(url("https://velmora.app/a/c.png")), DescriptorKind::none);

  // "one.png" and "two.png" each follow a blank line, the second one a lone "\r". "three.png"
  // comes right after a page name, so it is read as one of that page's lines and left out.
  EXPECT_EQ(atlas_page_names("\n\n  one.png \r\nsize: 1\nformat: x\n\r\n\ttwo.png\nthree.png\n\n"),
            (std::vector<std::string>{"one.png", "two.png"}));
  // The start of the text counts like a blank line, and the last line needs no line break.
  EXPECT_EQ(atlas_page_names("only.png"), std::vector<std::string>{"only.png"});
  EXPECT_TRUE(atlas_page_names("").empty());
}

TEST(AssetDescriptor, ReadingLimitsAndRefusals) {
  velmora::testing::TempDir dir;
  // Files the bytes under their own digest, the name by which read_descriptor looks them up.
  const auto store = [&](std::string_view bytes) {
    const std::string digest = sha256_hex(bytes);
    dir.write("objects/" + digest, bytes);
    return digest;
  };
  // Relative names in a descriptor are resolved against this URL.
  const WebUrl base = url("https://velmora.app/api/v1/sekai/jp/live2d-model/m/model3.json");
  const auto read = [&](DescriptorKind kind, const std::string& digest) {
    // The Object claims 1 byte whatever was stored, so the size limit below can only be met or
    // broken by the real file.
    return read_descriptor(dir.path() / "objects", kind, base, digest, Object{1, "application/json"});
  };

  // 16 MiB is read; one byte more is refused unread.
  std::string limit = R"({"FileReferences":{"Moc":"m.moc3"}})";
  // Trailing spaces are valid after a JSON value, so the text reaches the limit exactly and still
  // parses.
  limit.resize(kMaxDescriptorBytes, ' ');
  auto at_limit = read(DescriptorKind::json, store(limit));
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ(at_limit->found.size(), 1u);
  EXPECT_FALSE(at_limit->fetched) << "relative names: stored as fetched";
  EXPECT_EQ(read(DescriptorKind::json, store(limit + " ")), fail("story_descriptor_size"));

  EXPECT_FALSE(read(DescriptorKind::json, store("{not json")));
  // The byte 0xff does not occur in UTF-8, so the atlas is refused before a page name is taken
  // from it.
  EXPECT_EQ(read(DescriptorKind::atlas, store("page\xff.png")), fail("invalid utf-8"));
  // The digest has the right form but nothing was stored under it, so the read itself has to fail.
  EXPECT_FALSE(read(DescriptorKind::json, std::string(64, 'c'))) << "no such file";

  // An absolute site URL is rewritten into a new object; the fetched one is handed back.
  const std::string absolute = R"({"FileReferences":{"Moc":"https://velmora.app/api/v1/sekai/jp/live2d-model/m/m.moc3"}})";
  const std::string fetched = store(absolute);
  auto rewritten = read(DescriptorKind::json, fetched);
  ASSERT_TRUE(rewritten) << rewritten.error();
  // Just the origin is cut off; the rest of the text, and so the digest below, stays predictable.
  const std::string text = R"({"FileReferences":{"Moc":"/api/v1/sekai/jp/live2d-model/m/m.moc3"}})";
  EXPECT_EQ(rewritten->sha256, sha256_hex(text));
  // The size is that of the rewritten text, not the 1 passed in, since the result describes a new
  // object.
  EXPECT_EQ(rewritten->object, (Object{text.size(), "application/json"}));
  EXPECT_EQ(read_file(dir.path() / "objects" / rewritten->sha256).value(), text);
  ASSERT_TRUE(rewritten->fetched);
  // The fetched digest comes back beside the new one, so the caller can keep both objects, as the
  // install does for its model file.
  EXPECT_EQ(rewritten->fetched->first, fetched);
}

}  // namespace
}  // namespace velmora::offline
