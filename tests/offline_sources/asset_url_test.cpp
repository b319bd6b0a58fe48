/*
 * Checks how a URL written in an offline document is resolved against that document's own URL, and
 * how an https URL becomes a key string. Most tests are tables passed to check_rows, which parses
 * the base, resolves the text and compares the serialised result or expects a refusal. The base
 * counts twice: it supplies the host of the result and decides which path folders are accepted.
 * The last test covers append_query, which builds the key from the decoded path and the query as
 * written.
 */
#include "app/src/offline_sources/asset_url.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>

namespace velmora::offline {
namespace {

// The base with the widest folder rule in these tables: both own-server folders such as /assets/jp
// and the provider archives are accepted from it.
constexpr const char* kCommunity =
    "https://velmora.app/api/v1/community/stories/0f8fad5b-d9cb-469f-a165-70867728950e/offline";
// A provider base. Archive paths pass from it, while own-server assets, own-server sources and
// community assets are refused.
constexpr const char* kGbp = "https://velmora.app/api/v1/garupa/bestdori/jp/offline/event.12";
// Also a provider base, but on the second product host, so its rows show the host being replaced:
// text naming velmora.app comes out on cn.velmora.app.
constexpr const char* kSekai = "https://cn.velmora.app/api/v1/sekai/en/offline/event.3";
// A base that is itself an archive file. Relative names replace its last segment, m01.model3.json,
// and so land in the m01 folder.
constexpr const char* kModel = "https://velmora.app/api/v1/sekai/jp/live2d-model/m01/m01.model3.json";

constexpr auto kAbsolute = RelativeUrls::refused;
// Widens only the forms of text that are read. Scheme, host and folder rules still hold, so http,
// data and javascript URLs are refused in this mode as well.
constexpr auto kRelative = RelativeUrls::allowed;

// One resolution case. The base has to parse, and expected is compared with the serialised URL, so
// it must be spelled in normal form: lower-case host, no default port, no fragment.
struct Row {
  const char* label;
  const char* base;
  const char* text;
  RelativeUrls relative;
  const char* expected;  // the accepted URL, or nullptr for a refusal
};

// Runs a table row by row. An ASSERT here returns from this helper alone, so the remaining rows of
// that table are skipped; a failed EXPECT lets the loop go on.
void check_rows(std::span<const Row> rows) {
  for (const auto& row : rows) {
    const auto base = parse_web_url(row.base);
    // Has to be fatal, because the next statement dereferences the base.
    ASSERT_TRUE(base) << row.label;
    const auto url = resolve_asset_url(*base, row.text, row.relative);
    // A null expected value means refusal and must be handled first, since it cannot be compared
    // as a string.
    if (row.expected == nullptr) {
      // The message is built only when the expectation fails, which is when url holds a value, so
      // href() is not reached on a refusal.
      EXPECT_FALSE(url) << row.label << ": accepted " << url->href();
    } else {
      ASSERT_TRUE(url) << row.label << ": refused";
      EXPECT_EQ(url->href(), row.expected) << row.label;
    }
  }
}

TEST(ResolveAssetUrl, SchemePortUserInfoAndHost) {
  // A URL on either product host is accepted and then moved to the base's host, which keeps the
  // assets of one document on one host. The fragment is dropped but the query stays, even an empty
  // one: "a.png?" keeps its question mark and remains distinct from "a.png".
  const Row rows[] = {
      {"https URL", kCommunity, "https://velmora.app/assets/jp/a.png", kAbsolute,
       "https://velmora.app/assets/jp/a.png"},
      {"empty text", kCommunity, "", kRelative, nullptr},
      {"http refused", kCommunity, "http://velmora.app/assets/jp/a.png", kAbsolute, nullptr},
      {"http refused even when relative", kCommunity, "http://velmora.app/assets/jp/a.png", kRelative,
       nullptr},
      {"capital scheme refused when absolute only", kCommunity, "HTTPS://velmora.app/assets/jp/a.png",
       kAbsolute, nullptr},
      {"capital scheme read when relative", kCommunity, "HTTPS://velmora.app/assets/jp/a.png", kRelative,
       "https://velmora.app/assets/jp/a.png"},
      {"upper-case host", kCommunity, "https://VELMORA.App/assets/jp/a.png", kAbsolute,
       "https://velmora.app/assets/jp/a.png"},
      {"scheme-relative product host", kCommunity, "//velmora.app/assets/jp/a.png", kAbsolute,
       "https://velmora.app/assets/jp/a.png"},
      {"scheme-relative other host", kCommunity, "//example.com/assets/jp/a.png", kAbsolute, nullptr},
      {"explicit port 443", kCommunity, "https://velmora.app:443/assets/jp/a.png", kAbsolute,
       "https://velmora.app/assets/jp/a.png"},
      {"port 443 with leading zero", kCommunity, "https://velmora.app:0443/assets/jp/a.png", kAbsolute,
       "https://velmora.app/assets/jp/a.png"},
      {"port 8443", kCommunity, "https://velmora.app:8443/assets/jp/a.png", kAbsolute, nullptr},
      {"port 80", kCommunity, "https://velmora.app:80/assets/jp/a.png", kAbsolute, nullptr},
      {"user name", kCommunity, "https://user@velmora.app/assets/jp/a.png", kAbsolute, nullptr},
      {"password", kCommunity, "https://:secret@velmora.app/assets/jp/a.png", kAbsolute, nullptr},
      {"user and password", kCommunity, "https://u:p@velmora.app/assets/jp/a.png", kAbsolute, nullptr},
      {"product host as user name", kCommunity, "https://velmora.app@example.com/assets/jp/a.png", kAbsolute,
       nullptr},
      {"product host as a prefix", kCommunity, "https://velmora.app.example.com/assets/jp/a.png", kAbsolute,
       nullptr},
      {"product host as a suffix", kCommunity, "https://evilvelmora.app/assets/jp/a.png", kAbsolute, nullptr},
      {"IPv4 host", kCommunity, "https://127.0.0.1/assets/jp/a.png", kAbsolute, nullptr},
      {"non-ASCII host", kCommunity, "https://v\xc3\xa9lmora.app/assets/jp/a.png", kAbsolute, nullptr},
      {"other host", kCommunity, "https://example.com/assets/jp/a.png", kAbsolute, nullptr},
      {"second product host takes the document's host", kCommunity, "https://cn.velmora.app/assets/jp/a.png",
       kAbsolute, "https://velmora.app/assets/jp/a.png"},
      {"first product host takes the document's host", kSekai,
       "https://velmora.app/api/v1/sekai/jp/media/a.png", kAbsolute,
       "https://cn.velmora.app/api/v1/sekai/jp/media/a.png"},
      {"root-relative takes the document's host", kSekai, "/api/v1/sekai/jp/media/a.png", kAbsolute,
       "https://cn.velmora.app/api/v1/sekai/jp/media/a.png"},
      {"fragment removed, query kept", kCommunity, "https://velmora.app/assets/jp/a.png?v=2#frame", kAbsolute,
       "https://velmora.app/assets/jp/a.png?v=2"},
      {"empty query kept", kCommunity, "https://velmora.app/assets/jp/a.png?", kAbsolute,
       "https://velmora.app/assets/jp/a.png?"},
      {"other scheme", kCommunity, "data:image/png;base64,AAAA", kRelative, nullptr},
      {"javascript", kCommunity, "javascript:alert(1)", kRelative, nullptr},
  };
  check_rows(rows);
}

// Resolution follows the usual URL rules. From .../live2d-model/m01/m01.model3.json,
// "../m02/a.png" drops the file name, climbs out of m01 and gives .../live2d-model/m02/a.png.
// "?v=1" alone keeps the file name, and "https:a.png", having the base's scheme and no slashes, is
// read as a relative name.
TEST(ResolveAssetUrl, RelativeReferences) {
  const Row rows[] = {
      {"name beside the descriptor", kModel, "m01.4096/texture_00.png", kRelative,
       "https://velmora.app/api/v1/sekai/jp/live2d-model/m01/m01.4096/texture_00.png"},
      {"relative name refused when absolute only", kModel, "texture_00.png", kAbsolute, nullptr},
      {"parent folder", kModel, "../m02/a.png", kRelative,
       "https://velmora.app/api/v1/sekai/jp/live2d-model/m02/a.png"},
      {"query-only reference keeps the descriptor", kModel, "?v=1", kRelative,
       "https://velmora.app/api/v1/sekai/jp/live2d-model/m01/m01.model3.json?v=1"},
      {"same-scheme reference", kModel, "https:a.png", kRelative,
       "https://velmora.app/api/v1/sekai/jp/live2d-model/m01/a.png"},
      {"leading space refused when absolute only", kCommunity, " /assets/jp/a.png", kAbsolute, nullptr},
  };
  check_rows(rows);
}

// The path is normalised before the folder rule is applied. Backslashes become slashes and dot
// segments are resolved, whether written ".." or "%2e%2E". Thus /assets/jp/ followed by three
// encoded climbs and etc/passwd is judged as /etc/passwd and refused. Checking the folder on the
// raw text would accept it, because that text starts with /assets/jp/.
TEST(ResolveAssetUrl, PathsAreReadAsTheBrowserFetchesThem) {
  // Segments are checked again after one round of percent-decoding. "a%2F%2Fb.png" decodes to a
  // path with an empty segment and is refused, as are a decoded backslash, a NUL and bytes that
  // are not UTF-8. "%252e%252e" decodes once to the literal name "%2e%2e", which is no dot
  // segment, so it is accepted. Accepted URLs keep their encoded spelling.
  const Row rows[] = {
      {"non-ASCII path is percent-encoded", kCommunity, "/assets/jp/\xe6\x97\xa5\xe6\x9c\xac.png", kAbsolute,
       "https://velmora.app/assets/jp/%E6%97%A5%E6%9C%AC.png"},
      {"space and quote are percent-encoded", kCommunity, "/assets/jp/a b\".png", kAbsolute,
       "https://velmora.app/assets/jp/a%20b%22.png"},
      {"backslashes in an https URL", kCommunity, "https:\\\\velmora.app\\assets\\jp\\a.png", kRelative,
       "https://velmora.app/assets/jp/a.png"},
      {"backslashes refused when absolute only", kCommunity, "https:\\\\velmora.app\\assets\\jp\\a.png",
       kAbsolute, nullptr},
      {"backslashes in a root-relative path", kCommunity, "/assets\\jp\\a.png", kAbsolute,
       "https://velmora.app/assets/jp/a.png"},
      {"slash and backslash name another host", kCommunity, "/\\example.com/assets/jp/a.png", kAbsolute,
       nullptr},
      {"two backslashes name another host", kCommunity, "\\\\example.com\\assets\\jp\\a.png", kRelative,
       nullptr},
      {"encoded backslash", kCommunity, "/assets/jp/a%5Cb.png", kAbsolute, nullptr},
      {"dot segments resolve first", kCommunity, "/assets/jp/x/../a.png", kAbsolute,
       "https://velmora.app/assets/jp/a.png"},
      {"encoded dots resolve first", kCommunity, "/assets/jp/x/%2e%2E/a.png", kAbsolute,
       "https://velmora.app/assets/jp/a.png"},
      {"encoded dots out of the folders", kCommunity, "/assets/jp/%2e%2e/%2e%2e/%2e%2e/etc/passwd", kAbsolute,
       nullptr},
      {"encoded dots out of a provider archive", kSekai,
       "/api/v1/sekai/jp/media/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/assets/jp/a.png", kAbsolute, nullptr},
      {"double-encoded dots are a name", kCommunity, "/assets/jp/%252e%252e/a.png", kAbsolute,
       "https://velmora.app/assets/jp/%252e%252e/a.png"},
      {"empty segment", kCommunity, "/assets/jp//a.png", kAbsolute, nullptr},
      {"encoded slash makes an empty segment", kCommunity, "/assets/jp/a%2F%2Fb.png", kAbsolute, nullptr},
      {"colon in a segment", kCommunity, "/assets/jp/a:b.png", kAbsolute, nullptr},
      {"encoded NUL", kCommunity, "/assets/jp/a%00.png", kAbsolute, nullptr},
      {"not UTF-8 once decoded", kCommunity, "/assets/jp/%FF.png", kAbsolute, nullptr},
      {"trailing slash", kCommunity, "/assets/jp/a/", kAbsolute, nullptr},
  };
  check_rows(rows);
}

// Pins the limit from both sides: 2048 characters pass and 2049 do not, counted without the
// leading slash. The filler is plain ASCII, so the encoded and decoded lengths are equal and the
// test does not tell which of them is measured.
TEST(ResolveAssetUrl, PathOverTheLengthLimitIsRefused) {
  const auto base = parse_web_url(kCommunity).value();
  const std::string prefix = "/assets/jp/";
  // The prefix has 11 characters, 10 without its leading slash, so 2038 letters are added to reach
  // exactly 2048.
  const std::string fits = prefix + std::string(2048 - (prefix.size() - 1), 'a');
  EXPECT_TRUE(resolve_asset_url(base, fits, kAbsolute));
  EXPECT_FALSE(resolve_asset_url(base, fits + "a", kAbsolute));
}

// Pairs the shortest accepted path of a folder with one that is a segment shorter. Segments are
// counted without the leading slash: /runtime/jp/a.bin has 3, /api/v1/sekai/jp/media/a.png has 6.
// A folder by itself is thus refused. Community assets need two names after "assets", so
// .../x/assets/a.png with 7 segments fails and .../x/assets/b/a.png with 8 passes.
TEST(ResolveAssetUrl, StoryFoldersAtTheirShortestAndOneSegmentShort) {
  // The region belongs to the rule: own-server runtime and sources take jp but refuse en, while
  // the gbp archive does accept en. From the community base, folder names are matched after
  // decoding but with letter case kept, so "/%61ssets/jp/a.png" passes and "/Assets/jp/a.png" does
  // not.
  const Row rows[] = {
      {"runtime, 3 segments", kCommunity, "/runtime/jp/a.bin", kAbsolute,
       "https://velmora.app/runtime/jp/a.bin"},
      {"runtime, 2 segments", kCommunity, "/runtime/jp", kAbsolute, nullptr},
      {"objects, 3 segments", kCommunity, "/objects/intl/0a", kAbsolute,
       "https://velmora.app/objects/intl/0a"},
      {"objects, 2 segments", kCommunity, "/objects/intl", kAbsolute, nullptr},
      {"assets, 3 segments", kCommunity, "/assets/intl/a.png", kAbsolute,
       "https://velmora.app/assets/intl/a.png"},
      {"assets, 2 segments", kCommunity, "/assets/jp", kAbsolute, nullptr},
      {"runtime of another server", kCommunity, "/runtime/en/a.bin", kAbsolute, nullptr},
      {"other first folder", kCommunity, "/downloads/jp/a.bin", kAbsolute, nullptr},
      {"folders compared by case", kCommunity, "/Assets/jp/a.png", kAbsolute, nullptr},
      {"gbp res, 8 segments", kCommunity, "/api/v1/garupa/bestdori/jp/raw/res/a.png", kAbsolute,
       "https://velmora.app/api/v1/garupa/bestdori/jp/raw/res/a.png"},
      {"gbp assets, 8 segments", kCommunity, "/api/v1/garupa/bestdori/en/raw/assets/a.png", kAbsolute,
       "https://velmora.app/api/v1/garupa/bestdori/en/raw/assets/a.png"},
      {"gbp, 7 segments", kCommunity, "/api/v1/garupa/bestdori/jp/raw/assets", kAbsolute, nullptr},
      {"gbp without raw", kCommunity, "/api/v1/garupa/bestdori/jp/cooked/assets/a.png", kAbsolute, nullptr},
      {"sekai media, 6 segments", kCommunity, "/api/v1/sekai/jp/media/a.png", kAbsolute,
       "https://velmora.app/api/v1/sekai/jp/media/a.png"},
      {"sekai live2d-file, 6 segments", kCommunity, "/api/v1/sekai/jp/live2d-file/a.moc3", kAbsolute,
       "https://velmora.app/api/v1/sekai/jp/live2d-file/a.moc3"},
      {"sekai live2d-model, 6 segments", kCommunity, "/api/v1/sekai/tw/live2d-model/a.json", kAbsolute,
       "https://velmora.app/api/v1/sekai/tw/live2d-model/a.json"},
      {"sekai live2d-expression, 6 segments", kCommunity, "/api/v1/sekai/kr/live2d-expression/a.json",
       kAbsolute, "https://velmora.app/api/v1/sekai/kr/live2d-expression/a.json"},
      {"sekai, 5 segments", kCommunity, "/api/v1/sekai/jp/media", kAbsolute, nullptr},
      {"sekai other folder", kCommunity, "/api/v1/sekai/jp/offline/a.json", kAbsolute, nullptr},
      {"community, 8 segments", kCommunity, "/api/v1/community/stories/x/assets/b/a.png", kAbsolute,
       "https://velmora.app/api/v1/community/stories/x/assets/b/a.png"},
      {"community, 7 segments", kCommunity, "/api/v1/community/stories/x/assets/a.png", kAbsolute, nullptr},
      {"servers sources, 6 segments", kCommunity, "/api/v1/servers/jp/sources/a.json", kAbsolute,
       "https://velmora.app/api/v1/servers/jp/sources/a.json"},
      {"servers sources of intl", kCommunity, "/api/v1/servers/intl/sources/a.json", kAbsolute,
       "https://velmora.app/api/v1/servers/intl/sources/a.json"},
      {"servers sources, 5 segments", kCommunity, "/api/v1/servers/jp/sources", kAbsolute, nullptr},
      {"servers of another region", kCommunity, "/api/v1/servers/en/sources/a.json", kAbsolute, nullptr},
      {"encoded letters in a folder name", kCommunity, "/%61ssets/jp/a.png", kAbsolute,
       "https://velmora.app/%61ssets/jp/a.png"},
  };
  check_rows(rows);
}

// The same path can pass or fail depending on the base. /assets/jp/a.png is accepted from the
// community base and refused from the gbp and sekai bases, whereas either provider base may reach
// into the other's archive.
TEST(ResolveAssetUrl, ProviderRulePerBase) {
  // Provider bases also want the archive path spelled plainly: "/api/v1/%73ekai/..." is refused
  // from the gbp base although it decodes to "sekai", and the community base accepts it. The last
  // row shows that allowing relative text does not widen the folders of a provider base.
  const Row rows[] = {
      {"community: own-server assets", kCommunity, "/assets/jp/a.png", kAbsolute,
       "https://velmora.app/assets/jp/a.png"},
      {"gbp: own-server assets", kGbp, "/assets/jp/a.png", kAbsolute, nullptr},
      {"sekai: own-server assets", kSekai, "/assets/jp/a.png", kAbsolute, nullptr},
      {"community: sekai media", kCommunity, "/api/v1/sekai/jp/media/a.png", kAbsolute,
       "https://velmora.app/api/v1/sekai/jp/media/a.png"},
      {"gbp: sekai media", kGbp, "/api/v1/sekai/jp/media/a.png", kAbsolute,
       "https://velmora.app/api/v1/sekai/jp/media/a.png"},
      {"sekai: sekai media", kSekai, "/api/v1/sekai/jp/media/a.png", kAbsolute,
       "https://cn.velmora.app/api/v1/sekai/jp/media/a.png"},
      {"sekai: gbp archive", kSekai, "/api/v1/garupa/bestdori/jp/raw/res/a.png", kAbsolute,
       "https://cn.velmora.app/api/v1/garupa/bestdori/jp/raw/res/a.png"},
      {"gbp: community assets", kGbp, "/api/v1/community/stories/x/assets/b/a.png", kAbsolute, nullptr},
      {"gbp: own-server sources", kGbp, "/api/v1/servers/jp/sources/a.json", kAbsolute, nullptr},
      {"gbp: archive path written with an encoded letter", kGbp, "/api/v1/%73ekai/jp/media/a.png", kAbsolute,
       nullptr},
      {"community: archive path written with an encoded letter", kCommunity, "/api/v1/%73ekai/jp/media/a.png",
       kAbsolute, "https://velmora.app/api/v1/%73ekai/jp/media/a.png"},
      {"descriptor of a provider archive: own-server assets", kModel, "/assets/jp/a.png", kRelative, nullptr},
  };
  check_rows(rows);
}

// The key is the path without its leading slash, percent-decoded, followed by the query exactly as
// written. "/assets/jp/a%20b.png?x=%20y&z" gives "assets/jp/a b.png?x=%20y&z": the first %20 is
// decoded and the one in the query is not.
TEST(AppendQuery, DecodedPathAndQueryAsWritten) {
  struct KeyRow {
    const char* label;
    const char* url;
    const char* key;
  };
  // An empty query still adds its question mark, so "a.png" and "a.png?" have different keys. A
  // fragment adds nothing.
  const KeyRow rows[] = {
      {"no query", "https://velmora.app/api/v1/sekai/jp/media/a.png", "api/v1/sekai/jp/media/a.png"},
      {"query kept encoded", "https://velmora.app/assets/jp/a%20b.png?x=%20y&z",
       "assets/jp/a b.png?x=%20y&z"},
      {"empty query", "https://velmora.app/assets/jp/a.png?", "assets/jp/a.png?"},
      {"non-ASCII decoded", "https://velmora.app/assets/jp/%E6%97%A5.png", "assets/jp/\xe6\x97\xa5.png"},
      {"fragment not part of the key", "https://velmora.app/assets/jp/a.png?v#f", "assets/jp/a.png?v"},
  };
  for (const auto& row : rows) {
    const auto key = append_query(parse_web_url(row.url).value());
    // Fatal because the next line dereferences the key. The error text is streamed only on
    // failure, when there is an error to read.
    ASSERT_TRUE(key) << row.label << ": " << key.error();
    EXPECT_EQ(*key, row.key) << row.label;
  }
  // The two failures are told apart by their text: an empty segment gives "path".
  EXPECT_EQ(append_query(parse_web_url("https://velmora.app/a//b").value()).error(), "path");
  // The byte 0xFF cannot occur in UTF-8, so decoding the path succeeds but the result is refused
  // as text.
  EXPECT_EQ(append_query(parse_web_url("https://velmora.app/a/%FF").value()).error(), "invalid utf-8");
}

}  // namespace
}  // namespace velmora::offline
