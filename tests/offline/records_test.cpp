/*
 * Checks how catalog, package, episode, player and resource records are read from JSON and written
 * back. Most record tables go through check_rows, which parses a document, reads it, writes the
 * record in two ways and reads the result again. Records may be objects, or arrays that list the
 * fields in order, and bad input gives a message with the exact wording expected in the row. The
 * remaining cases cover small helpers for release ids, catalog roots, joined paths and the names
 * of story sources.
 */
#include <gtest/gtest.h>

#include <variant>

#include "app/src/offline/catalog_records.hpp"
#include "app/src/offline/player_record.hpp"
#include "app/src/offline/resource_maps.hpp"
#include "app/src/offline/story_source_ids.hpp"

namespace velmora::offline {
namespace {

// A document, and either the compact text it writes back as or the reader's message.
struct RecordRow {
  const char* label;
  const char* document;
  std::variant<const char*, Error> expected;  // const char*: written form; Error: message
};

// `write` builds the record's value (the status document's form), `stream` writes the same
// form straight into text (the library document's); both must give the same bytes.
template <class Read, class Write, class Stream>
void check_rows(const std::vector<RecordRow>& rows, Read read, Write write, Stream stream) {
  for (const RecordRow& row : rows) {
    SCOPED_TRACE(row.label);
    auto parsed = parse_json(row.document);
    // Each document must be valid JSON, so an expected error comes from the record reader and not
    // from the parser.
    ASSERT_TRUE(parsed) << parsed.error();
    auto record = read(*parsed);
    // A row that expects an error ends here, as there is no record to write.
    if (const auto* message = std::get_if<Error>(&row.expected)) {
      ASSERT_FALSE(record);
      EXPECT_EQ(record.error(), *message);
      continue;
    }
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(write_json(write(*record)), std::get<const char*>(row.expected));
    std::string streamed;
    // The writer puts its text into `streamed`, which is compared with the same expected text as
    // the built value, so the two writers cannot drift apart.
    JsonWriter writer(streamed);
    stream(writer, *record);
    EXPECT_EQ(streamed, std::get<const char*>(row.expected));
    // The written form reads back to an equal record.
    EXPECT_EQ(read(parse_json(write_json(write(*record))).value()).value(), *record);
  }
}

TEST(CatalogRecords, Table) {
  // The array form is schema, server, common, root_sha, packages, and all five places must be
  // present even if root_sha is null. In an object root_sha may be missing or null, and both are
  // written by leaving it out. Unknown keys are dropped at every level, but a repeated known key
  // is an error. A package gains missing_media 0 when written, so the output can hold a key that
  // the input did not have.
  check_rows(
      {
          {"without root_sha", R"({"schema":"s","server":"jp","common":"c","packages":[]})",
           R"({"schema":"s","server":"jp","common":"c","packages":[]})"},
          {"root_sha null", R"({"root_sha":null,"schema":"s","server":"jp","common":"c","packages":[]})",
           R"({"schema":"s","server":"jp","common":"c","packages":[]})"},
          {"array of five", R"(["s","jp","c",null,[]])", R"({"schema":"s","server":"jp","common":"c","packages":[]})"},
          {"array of three", R"(["s","jp","c"])", Error("invalid length 3, expected struct Catalog with 5 elements")},
          {"array of six", R"(["s","jp","c",null,[],1])", Error("invalid length 6, expected struct Catalog with 5 elements")},
          {"packages twice", R"({"schema":"s","server":"jp","common":"c","packages":[],"packages":[]})",
           Error("duplicate field `packages`")},
          {"packages missing", R"({"schema":"s","server":"jp","common":"c"})", Error("missing field `packages`")},
          {"a string", R"("x")", Error("invalid type: string, expected struct Catalog")},
          {"unknown keys at every level",
           R"({"x":1,"schema":"s","server":"jp","common":"c","packages":[{"y":[],"id":"p","title":"t","bytes":1,)"
           R"("episodes":[{"z":{},"id":"e","title":"E"}]}]})",
           R"({"schema":"s","server":"jp","common":"c","packages":[{"id":"p","title":"t","bytes":1,)"
           R"("episodes":[{"id":"e","title":"E"}],"missing_media":0}]})"},
          {"negative bytes", R"({"schema":"s","server":"jp","common":"c","packages":[{"id":"p","title":"t",)"
                             R"("bytes":-1,"episodes":[]}]})",
           Error("invalid type: number, expected u64 for field `bytes`")},
          {"fractional bytes", R"({"schema":"s","server":"jp","common":"c","packages":[{"id":"p","title":"t",)"
                               R"("bytes":1.5,"episodes":[]}]})",
           Error("invalid type: number, expected u64 for field `bytes`")},
      },
      deserialize_catalog, catalog_to_json, write_catalog);
}

TEST(PackageRecords, Table) {
  // Optional fields differ in how they take null: group, groupId and thumbnail accept it, manifest
  // does not and uses the empty string for "none". The array form passes with eight elements
  // because missing_media, the ninth, becomes 0, although the message for seven speaks of 9. A
  // title is kept as it was written, so 1.50 does not become 1.5, -0 keeps its sign and the keys
  // stay in the order b, a.
  check_rows(
      {
          {"empty manifest and null group are left out",
           R"({"id":"p","title":"t","manifest":"","bytes":0,"episodes":[],"group":null})",
           R"({"id":"p","title":"t","bytes":0,"episodes":[],"missing_media":0})"},
          {"null manifest fails", R"({"id":"p","title":"t","manifest":null,"bytes":0,"episodes":[]})",
           Error("invalid type: null, expected a string for field `manifest`")},
          {"titles of any kind stay as they are",
           R"({"id":"p","title":{"b":[1.50,"x"],"a":-0},"bytes":0,"episodes":[],"group":7,"groupId":"g",)"
           R"("thumbnail":"t","missing_media":3})",
           R"({"id":"p","title":{"b":[1.50,"x"],"a":-0},"bytes":0,"episodes":[],"group":7,"groupId":"g",)"
           R"("thumbnail":"t","missing_media":3})"},
          {"array of eight", R"(["p","t","",0,[],null,null,null])",
           R"({"id":"p","title":"t","bytes":0,"episodes":[],"missing_media":0})"},
          {"array of seven", R"(["p","t","",0,[],null,null])",
           Error("invalid length 7, expected struct Package with 9 elements")},
          {"title missing", R"({"id":"p","bytes":0,"episodes":[]})", Error("missing field `title`")},
      },
      deserialize_package, package_to_json, write_package);
}

TEST(EpisodeRecords, Table) {
  // The written order is fixed whatever the input order. In an object the last three fields may be
  // missing; in an array their places must be filled, with null if need be.
  check_rows(
      {
          {"id and title only", R"({"id":"e","title":"E"})", R"({"id":"e","title":"E"})"},
          {"all fields", R"({"bytes":5,"thumbnail":"t","manifest":"m","title":["a"],"id":"e"})",
           R"({"id":"e","title":["a"],"manifest":"m","thumbnail":"t","bytes":5})"},
          {"array of five", R"(["e","E",null,null,null])", R"({"id":"e","title":"E"})"},
          {"array of two", R"(["e","E"])", Error("invalid length 2, expected struct Episode with 5 elements")},
      },
      deserialize_episode, episode_to_json, write_episode);
}

TEST(PlayerRecords, Table) {
  // All four fields are required, and a repeated one is an error rather than the last one winning.
  check_rows(
      {
          {"object with an extra key", R"({"x":1,"bytes":4,"sha256":"d","version":"v","schema":"s"})",
           R"({"schema":"s","version":"v","sha256":"d","bytes":4})"},
          {"array", R"(["s","v","d",4])", R"({"schema":"s","version":"v","sha256":"d","bytes":4})"},
          {"short array", R"(["s","v","d"])", Error("invalid length 3, expected struct Player with 4 elements")},
          {"bytes missing", R"({"schema":"s","version":"v","sha256":"d"})", Error("missing field `bytes`")},
          {"bytes twice", R"({"schema":"s","version":"v","sha256":"d","bytes":1,"bytes":2})",
           Error("duplicate field `bytes`")},
      },
      deserialize_player, player_to_json, write_player);
  // The signature is the second element, and a lone first element is refused with both lengths in
  // the message.
  EXPECT_EQ(deserialize_signed(parse_json(R"(["m","s"])").value()).value().signature, "s");
  EXPECT_EQ(deserialize_signed(parse_json(R"(["m"])").value()).error(),
            "invalid length 1, expected struct Signed with 2 elements");
}

TEST(ResourceMaps, Table) {
  // The helpers unwrap only the parser's result and hand on the reader's, so a refused record can
  // be checked without ending the test.
  const auto objects = [](const char* text) { return deserialize_object_map(parse_json(text).value()); };
  const auto references = [](const char* text) { return deserialize_reference_map(parse_json(text).value()); };
  EXPECT_EQ(objects(R"({"d":{"mediaType":"image/png","x":[1],"bytes":3}})").value(),
            (ObjectMap{{"d", Object{3, "image/png"}}}));
  // The array form is bytes first, then mediaType, and both are needed: one element or three are
  // refused.
  EXPECT_EQ(objects(R"({"d":[3,"image/png"]})").value(), (ObjectMap{{"d", Object{3, "image/png"}}}));
  EXPECT_FALSE(objects(R"({"d":[3]})"));
  EXPECT_FALSE(objects(R"({"d":[3,"a","b"]})"));
  EXPECT_FALSE(objects(R"({"d":{"bytes":-1,"mediaType":"a"}})"));
  EXPECT_FALSE(objects(R"({"d":{"bytes":1.5,"mediaType":"a"}})"));
  // A repeated field inside an object record is an error, while a repeated digest in the map, as
  // two lines below, replaces the earlier entry: [1,"a"] then [2,"b"] leaves size 2 and type b.
  EXPECT_FALSE(objects(R"({"d":{"bytes":1,"bytes":1,"mediaType":"a"}})"));
  EXPECT_FALSE(objects(R"([])"));
  EXPECT_EQ(objects(R"({"d":[1,"a"],"d":[2,"b"]})").value(), (ObjectMap{{"d", Object{2, "b"}}}));
  EXPECT_EQ(references(R"({"r":{"sha256":"d"}})").value(), (ReferenceMap{{"r", Reference{"d", {}}}}));
  // The selector may be missing from an object but not from an array, where its place must hold at
  // least null.
  EXPECT_EQ(references(R"({"r":["d",null]})").value(), (ReferenceMap{{"r", Reference{"d", {}}}}));
  EXPECT_EQ(references(R"({"r":["d","s"]})").value(), (ReferenceMap{{"r", Reference{"d", "s"}}}));
  EXPECT_FALSE(references(R"({"r":["d"]})"));
  EXPECT_FALSE(references(R"({"r":"d"})"));
  // Entries come out sorted by key, a before b. An absent selector is written as null, unlike the
  // optional fields of the catalog records, which are left out.
  EXPECT_EQ(write_resources(references(R"({"b":["d","s"],"a":{"sha256":"e"}})").value()),
            R"({"a":{"sha256":"e","selector":null},"b":{"sha256":"d","selector":"s"}})");
}

TEST(CatalogHelpers, ReleaseIdRootAndJoin) {
  // The form is a lowercase r, a hyphen and exactly 20 lowercase hex digits. The refused ids have
  // a capital digit, 19 digits, 21 digits, a capital R or no text at all.
  EXPECT_TRUE(is_release_id("r-0123456789abcdef0123"));
  EXPECT_FALSE(is_release_id("r-0123456789abcdEf0123"));
  EXPECT_FALSE(is_release_id("r-0123456789abcdef012"));
  EXPECT_FALSE(is_release_id("r-0123456789abcdef01234"));
  EXPECT_FALSE(is_release_id("R-0123456789abcdef0123"));
  EXPECT_FALSE(is_release_id(""));
  Catalog stored;
  EXPECT_EQ(catalog_if_root(nullptr, "ab"), nullptr);
  // A catalog without a root matches no digest, just as a null pointer does.
  EXPECT_EQ(catalog_if_root(&stored, "ab"), nullptr);
  stored.root_sha = "ab";
  EXPECT_EQ(catalog_if_root(&stored, "AB"), nullptr);
  // The comparison is exact in case, and the result is the pointer passed in, so it is valid only
  // as long as that catalog.
  EXPECT_EQ(catalog_if_root(&stored, "ab"), &stored);
  EXPECT_EQ(join_path("gbp.jp", "event"), "gbp.jp/event");
  // An empty second part adds no slash, which suits the community source with its empty region.
  EXPECT_EQ(join_path("community", ""), "community");
}

TEST(StorySourceIds, Table) {
  EXPECT_EQ(parse_provider_server("community"), (ProviderServer{Provider::community, ""}));
  EXPECT_EQ(parse_provider_server("sekai.tw"), (ProviderServer{Provider::sekai, "tw"}));
  // A source server is the bare word community, or gbp or sekai with one known region after a dot.
  // Plain servers such as jp, an empty or unknown region, an extra part and other letter cases are
  // all refused.
  for (const char* server : {"jp", "intl", "gbp", "gbp.", "gbp.xx", "gbp.jp.x", "Gbp.jp", "sekai.JP", "community.jp"}) {
    EXPECT_FALSE(parse_provider_server(server)) << server;
  }
  EXPECT_TRUE(is_valid_story_id(Provider::gbp, "event.12"));
  for (const char* id : {"event", "event.", "foo.12", "event.1/2"}) EXPECT_FALSE(is_valid_story_id(Provider::gbp, id)) << id;
  // 6 characters of "event." plus 235 digits make 241, one over the limit of 240; the next line
  // has exactly 240 and passes.
  EXPECT_FALSE(is_valid_story_id(Provider::gbp, "event." + std::string(235, '1')));
  EXPECT_TRUE(is_valid_story_id(Provider::gbp, "event." + std::string(234, '1')));
  // A community id has the UUID form and takes hex digits of either case. The refused id below is
  // just as long, but its first hyphen sits one place too late.
  EXPECT_TRUE(is_valid_story_id(Provider::community, "0A1B2C3D-4E5F-6a7b-8c9d-0e1f2a3b4c5d"));
  EXPECT_FALSE(is_valid_story_id(Provider::community, "0A1B2C3D4-E5F-6a7b-8c9d-0e1f2a3b4c5d"));
  // Which sections are valid depends on the provider: gbp knows band but not the empty section,
  // community takes the empty one, and sekai does not know band.
  EXPECT_TRUE(is_valid_section(Provider::gbp, "band"));
  EXPECT_FALSE(is_valid_section(Provider::sekai, "band"));
  EXPECT_TRUE(is_valid_section(Provider::community, ""));
  EXPECT_FALSE(is_valid_section(Provider::gbp, ""));
  // The region ends the path for gbp and sekai. Community has none, so its path is fixed.
  EXPECT_EQ(source_api_path({Provider::gbp, "en"}), "/api/v1/garupa/bestdori/en");
  EXPECT_EQ(source_api_path({Provider::sekai, "jp"}), "/api/v1/sekai/jp");
  EXPECT_EQ(source_api_path({Provider::community, ""}), "/api/v1/community/stories");
}

}  // namespace
}  // namespace velmora::offline
