/*
 * Checks how collect_document_assets goes through a parsed JSON document, edits URL strings in
 * place and adds the files they name to a PendingAssets map. The map is keyed by the decoded site
 * path without its leading slash, and an entry holds the URL to fetch plus an optional pin. The
 * helper walk parses a text, makes the call against a base URL and returns both results, so a test
 * can compare the rewritten JSON with the queued keys. The base matters twice: relative names
 * resolve against it, and it affects which site paths are accepted.
 */
#include "app/src/offline_sources/document_assets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::offline {
namespace {

// The two bases accept different paths: /assets/jp/a.png is queued for the community story but
// left alone for this one. Their hosts differ too, which lets a test show whose host a queued URL
// takes.
constexpr const char* kSekaiStory = "https://cn.velmora.app/api/v1/sekai/jp/offline/event.3";
constexpr const char* kCommunityStory =
    "https://velmora.app/api/v1/community/stories/0f8fad5b-d9cb-469f-a165-70867728950e/offline";

Json json(std::string_view text) { return parse_json(text).value(); }

struct Walk {
  Json value;
  PendingAssets pending;
};

// The map is taken by value, so a caller that passes a filled one keeps its own unchanged and must
// look at the returned pending for the outcome.
Walk walk(std::string_view document, const char* base, RelativeUrls relative = RelativeUrls::refused,
          PendingAssets pending = {}) {
  Walk result{json(document), std::move(pending)};
  collect_document_assets(result.value, parse_web_url(base).value(), result.pending, relative);
  return result;
}

// Keys come out in the map's sorted order, not in document order, so expected lists have to be
// written sorted.
std::vector<std::string> keys(const PendingAssets& pending) {
  std::vector<std::string> out;
  for (const auto& [key, entry] : pending) out.push_back(key);
  return out;
}

TEST(CollectDocumentAssets, AbsoluteUrlBecomesItsPathAndQuery) {
  const auto result =
      walk(R"({"bg":"https://VELMORA.app:443/api/v1/sekai/jp/media/bg%201.png?v=2#frame"})", kSekaiStory);
  // The default port 443 and the fragment go and the query stays. The document keeps %20 encoded,
  // while the key has a real space.
  EXPECT_EQ(write_json(result.value), R"({"bg":"/api/v1/sekai/jp/media/bg%201.png?v=2"})");
  ASSERT_EQ(keys(result.pending), std::vector<std::string>{"api/v1/sekai/jp/media/bg 1.png?v=2"});
  const auto& entry = result.pending.begin()->second;
  // The document names VELMORA.app, yet the file is fetched from cn.velmora.app, the host of the
  // base.
  EXPECT_EQ(entry.url.href(), "https://cn.velmora.app/api/v1/sekai/jp/media/bg%201.png?v=2");
  EXPECT_FALSE(entry.pin);
}

TEST(CollectDocumentAssets, WhichStringsAreQueuedAndRewritten) {
  struct Row {
    const char* label;
    const char* text;
    RelativeUrls relative;
    const char* stored;  // the string after the walk
    const char* key;     // nullptr: nothing queued
  };
  constexpr auto kAbsolute = RelativeUrls::refused;
  // Even when relative names are allowed, the resolved path must be an accepted one:
  // x/assets/jp/a.png lands below the story's own folder, so assets/jp in the middle of the path
  // does not get it queued.
  constexpr auto kRelative = RelativeUrls::allowed;
  const Row rows[] = {
      {"root-relative kept as written", "/assets/jp/a.png", kAbsolute, "/assets/jp/a.png", "assets/jp/a.png"},
      {"scheme-relative kept as written", "//velmora.app/assets/jp/a.png", kAbsolute,
       "//velmora.app/assets/jp/a.png", "assets/jp/a.png"},
      {"relative kept as written", "../media/a.png", kRelative, "../media/a.png", nullptr},
      {"relative name on the allow-list", "x/assets/jp/a.png", kRelative, "x/assets/jp/a.png", nullptr},
      {"relative not considered", "assets/jp/a.png", kAbsolute, "assets/jp/a.png", nullptr},
      {"capital scheme read when relative", "HTTPS://velmora.app/assets/jp/a.png", kRelative,
       "HTTPS://velmora.app/assets/jp/a.png", "assets/jp/a.png"},
      {"refused port keeps its URL", "https://velmora.app:8443/assets/jp/a.png", kAbsolute,
       "https://velmora.app:8443/assets/jp/a.png", nullptr},
      {"refused user info keeps its URL", "https://u:p@velmora.app/assets/jp/a.png", kAbsolute,
       "https://u:p@velmora.app/assets/jp/a.png", nullptr},
      {"other host keeps its URL", "https://example.com/assets/jp/a.png", kAbsolute,
       "https://example.com/assets/jp/a.png", nullptr},
      {"no extension", "https://velmora.app/assets/jp/readme", kAbsolute,
       "https://velmora.app/assets/jp/readme", nullptr},
      {"leading dot is no extension", "https://velmora.app/assets/jp/.hidden", kAbsolute,
       "https://velmora.app/assets/jp/.hidden", nullptr},
      {"empty extension", "https://velmora.app/assets/jp/a.", kAbsolute, "/assets/jp/a.", "assets/jp/a."},
      {"dot in a folder only", "https://velmora.app/assets/jp/v1.2/readme", kAbsolute,
       "https://velmora.app/assets/jp/v1.2/readme", nullptr},
      {"object store needs no extension", "https://velmora.app/objects/jp/0a1b", kAbsolute,
       "/objects/jp/0a1b", "objects/jp/0a1b"},
      {"encoded dot is no extension", "https://velmora.app/assets/jp/a%2Epng", kAbsolute,
       "https://velmora.app/assets/jp/a%2Epng", nullptr},
      {"empty query kept", "https://velmora.app/assets/jp/a.png?", kAbsolute, "/assets/jp/a.png?",
       "assets/jp/a.png?"},
      {"non-ASCII path", "https://velmora.app/assets/jp/\xe6\x97\xa5.png", kAbsolute,
       "/assets/jp/%E6%97%A5.png", "assets/jp/\xe6\x97\xa5.png"},
      {"backslashes and encoded dots", "https://velmora.app/assets/jp/x/%2e%2e/a.png", kAbsolute,
       "/assets/jp/a.png", "assets/jp/a.png"},
  };
  for (const auto& row : rows) {
    // The document is a bare string here, so the root value itself must be open to rewriting. A
    // fresh map for each row keeps earlier keys out of the comparison.
    Json value(row.text);
    PendingAssets pending;
    collect_document_assets(value, parse_web_url(kCommunityStory).value(), pending, row.relative);
    EXPECT_EQ(value.as_string(), row.stored) << row.label;
    if (row.key == nullptr) {
      // The streamed text is evaluated only when the check fails, which means the map has an entry
      // and begin() can be dereferenced.
      EXPECT_TRUE(pending.empty()) << row.label << ": queued " << pending.begin()->first;
    } else {
      EXPECT_EQ(keys(pending), std::vector<std::string>{row.key}) << row.label;
    }
  }
}

TEST(CollectDocumentAssets, RelativeNamesResolveAgainstTheDescriptor) {
  // Names resolve against the descriptor's folder, .../live2d-model/m01/, so ../m02/p.json becomes
  // .../live2d-model/m02/p.json. The document stays as it was: the keys keep the same folder
  // layout, and the relative names still fit it.
  const auto result =
      walk(R"({"Moc":"m01.moc3","Textures":["m01.4096/texture_00.png"],"Physics":"../m02/p.json"})",
           "https://velmora.app/api/v1/sekai/jp/live2d-model/m01/m01.model3.json", RelativeUrls::allowed);
  EXPECT_EQ(keys(result.pending),
            (std::vector<std::string>{"api/v1/sekai/jp/live2d-model/m01/m01.4096/texture_00.png",
                                      "api/v1/sekai/jp/live2d-model/m01/m01.moc3",
                                      "api/v1/sekai/jp/live2d-model/m02/p.json"}));
  EXPECT_EQ(write_json(result.value),
            R"({"Moc":"m01.moc3","Textures":["m01.4096/texture_00.png"],"Physics":"../m02/p.json"})");
}

TEST(CollectDocumentAssets, SourceDataMembersAreNotEntered) {
  const std::string url = "https://velmora.app/assets/jp/a.png";
  // Covers the four member names that stop the walk, at several depths and with string, array and
  // object values. The match is on the whole name, so rawish is entered; its string is
  // root-relative and is queued without a change, which lets the whole document be compared with
  // its input.
  const auto document = R"({"raw":")" + url + R"(","list":[{"sourceDiagnostics":{"x":")" + url +
                        R"("}},{"sourcePath":[")" + url + R"("]},{"provenance":")" + url +
                        R"("}],"deep":{"nested":{"raw":[")" + url + R"("]}},"rawish":"/assets/jp/b.png"})";
  const auto result = walk(document, kCommunityStory);
  EXPECT_EQ(write_json(result.value), document) << "nothing under a source-data member is rewritten";
  EXPECT_EQ(keys(result.pending), std::vector<std::string>{"assets/jp/b.png"});
}

TEST(CollectDocumentAssets, WalksArraysAndObjectsInOrderAndSkipsOtherValues) {
  const auto result =
      walk(R"([null,true,1.50,{"a":["https://velmora.app/assets/jp/c.png",{"b":"/assets/jp/a.png"}]},
                              "https://velmora.app/assets/jp/b.png",[[["/assets/intl/d.png"]]]])",
           kCommunityStory);
  // The number comes back as 1.50, so the walk must leave values other than strings exactly as
  // they were written.
  EXPECT_EQ(
      write_json(result.value),
      R"([null,true,1.50,{"a":["/assets/jp/c.png",{"b":"/assets/jp/a.png"}]},"/assets/jp/b.png",[[["/assets/intl/d.png"]]]])");
  // The strings are met as c, a, b, d but listed as d, a, b, c, because the map sorts by key and
  // intl comes before jp.
  EXPECT_EQ(keys(result.pending), (std::vector<std::string>{"assets/intl/d.png", "assets/jp/a.png",
                                                            "assets/jp/b.png", "assets/jp/c.png"}));
}

TEST(CollectDocumentAssets, FirstEntryUnderAKeyStays) {
  // The second string names the same file from the other host: same key, first URL kept.
  const auto result =
      walk(R"(["/assets/jp/a.png","https://cn.velmora.app/assets/jp/a.png#x"])", kCommunityStory);
  ASSERT_EQ(result.pending.size(), 1u);
  EXPECT_EQ(result.pending.begin()->second.url.href(), "https://velmora.app/assets/jp/a.png");
  // A string whose key is already queued is still rewritten, and its fragment is dropped.
  EXPECT_EQ(write_json(result.value), R"(["/assets/jp/a.png","/assets/jp/a.png"])");
}

TEST(CollectDocumentAssets, PinnedEntryWinsAndTheStringIsStillRewritten) {
  const auto base = parse_web_url(kSekaiStory).value();
  // A queued entry made by the walk has no pin, so replacing this one would lose the hash and the
  // size of 12 bytes.
  const Pin pin{"/api/v1/sekai/jp/media/a.png", std::string(64, 'a'), 12};
  PendingAssets pending;
  pending.emplace(
      "api/v1/sekai/jp/media/a.png",
      AssetEntry{parse_web_url("https://cn.velmora.app/api/v1/sekai/jp/media/a.png").value(), pin});
  const auto before = pending;
  const auto result = walk(R"({"a":"https://velmora.app/api/v1/sekai/jp/media/a.png"})", kSekaiStory,
                           RelativeUrls::refused, pending);
  EXPECT_EQ(result.pending, before);
  EXPECT_EQ(write_json(result.value), R"({"a":"/api/v1/sekai/jp/media/a.png"})");
}

TEST(CollectDocumentAssets, ProviderStoryKeepsFilesOutsideTheArchives) {
  const auto result =
      walk(R"(["https://velmora.app/assets/jp/a.png","https://velmora.app/api/v1/sekai/jp/media/b.png"])",
           kSekaiStory);
  // Only the accepted URL loses its origin. The other file is not queued, so its string must keep
  // the full address to remain usable.
  EXPECT_EQ(write_json(result.value),
            R"(["https://velmora.app/assets/jp/a.png","/api/v1/sekai/jp/media/b.png"])");
  EXPECT_EQ(keys(result.pending), std::vector<std::string>{"api/v1/sekai/jp/media/b.png"});
}

}  // namespace
}  // namespace velmora::offline
