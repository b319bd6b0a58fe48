/*
 * Checks two lookups with table rows and fixed values: the media type chosen for an asset from its
 * URL and the reply's content type, and the phrase returned for an HTTP status code. The media
 * type table sets a reply type against a URL extension, so that a row shows which of the two wins.
 */
#include "app/src/offline_sources/asset_media_type.hpp"

#include <gtest/gtest.h>

#include "app/src/offline_sources/http_reason.hpp"

namespace velmora::offline {
namespace {

// The reply type is cut at the semicolon, trimmed, and used when it belongs to a media family in
// lower case. Otherwise the extension of the last non-empty path segment decides: "Image/png" for
// a.json gives application/json, and a.png.opus gives audio/ogg.
TEST(AssetMediaType, ReplyTypeOfAMediaFamilyElseTheExtension) {
  struct Row {
    const char* label;
    const char* url;
    const char* content_type;
    const char* expected;
  } rows[] = {
      {"image type with a parameter", "https://s.test/a.bin", "image/png; charset=x", "image/png"},
      {"white space around the essence", "https://s.test/a.bin", "  audio/ogg ;x", "audio/ogg"},
      {"font and video families", "https://s.test/a", "font/woff2", "font/woff2"},
      {"family letter case counts", "https://s.test/a.json", "Image/png", "application/json"},
      {"other types go by extension", "https://s.test/a.mp3", "text/plain", "audio/mpeg"},
      {"uppercase extension is unknown", "https://s.test/a.PNG", "", "application/octet-stream"},
      {"uppercase extension, image reply", "https://s.test/a.PNG", "image/png", "image/png"},
      {"pinned: extension alone", "https://s.test/x/y.webp", "", "image/webp"},
      {"query is not the path", "https://s.test/a.bin?f=b.png", "", "application/octet-stream"},
      {"last non-empty segment", "https://s.test/a.ogg/", "", "audio/ogg"},
      {"dot first is no extension", "https://s.test/.png", "", "application/octet-stream"},
      {"dot-dot segment", "https://s.test/a.png/..", "", "application/octet-stream"},
      {"last dot counts", "https://s.test/a.png.opus", "", "audio/ogg"},
      {"each table entry", "https://s.test/a.svg", "", "image/svg+xml"},
      {"jpeg", "https://s.test/a.jpeg", "", "image/jpeg"},
      {"jpg", "https://s.test/a.jpg", "", "image/jpeg"},
      {"wav", "https://s.test/a.wav", "", "audio/wav"},
      {"mp4", "https://s.test/a.mp4", "", "video/mp4"},
      {"webm", "https://s.test/a.webm", "", "video/webm"},
      {"woff", "https://s.test/a.woff", "", "font/woff"},
      {"png", "https://s.test/a.png", "", "image/png"},
  };
  for (const Row& row : rows) {
    // A failed row does not stop the loop, so one run reports every wrong row by its label.
    EXPECT_EQ(asset_media_type(row.url, row.content_type), row.expected) << row.label;
  }
}

// Codes without a phrase, here 299 and 418, give a fixed placeholder and not an empty string.
TEST(HttpReasonPhrase, RegistryNames) {
  EXPECT_EQ(http_reason_phrase(206), "Partial Content");
  EXPECT_EQ(http_reason_phrase(413), "Content Too Large");
  EXPECT_EQ(http_reason_phrase(511), "Network Authentication Required");
  EXPECT_EQ(http_reason_phrase(299), "<unknown status code>");
  EXPECT_EQ(http_reason_phrase(418), "<unknown status code>");
}

}  // namespace
}  // namespace velmora::offline
