// What the reference comparison with Node (tests/web_url_reference) cannot show: input that
// is not UTF-8, texts cut off at every byte, the URL after a refused change, and that a
// serialised URL reads back as itself.
#include "base/web_url.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(WebUrl, RefusesInputThatIsNotUtf8) {
  for (const char* text : {"https://h/\xff", "https://h\xc3/", "https://h/?\xed\xa0\x80", "\xc0\xaf"}) {
    const auto url = parse_web_url(text);
    ASSERT_FALSE(url) << text;
    EXPECT_EQ(url.error(), "url") << text;
  }
}

TEST(WebUrl, SerialisedUrlReadsBackAsItself) {
  const auto base = parse_web_url("https://u:p@velmora.app:8443/a/b?q#f").value();
  for (const char* text : {"../%2e%2e/x y?\xc3\xa9#`", "\\\\0x7f.1\\a b", "//[1:0:0:2::3:0]/x?", "?a'b#",
                           "https:g/./h/%2E", "//a@b@c:0443/%zz/.../"}) {
    const auto url = parse_web_url(text, &base);
    ASSERT_TRUE(url) << text;
    const auto again = parse_web_url(url->href());
    ASSERT_TRUE(again) << url->href();
    EXPECT_EQ(again->href(), url->href()) << text;
  }
}

// Every prefix of URLs that pass through each state of the parser, alone and against a
// base: the parser must stop cleanly wherever the text ends, with a known error or a URL
// that reads back as itself.
TEST(WebUrl, EveryPrefixEndsCleanly) {
  const auto base = parse_web_url("https://u:p@velmora.app:8443/a/b?q#f").value();
  const char* texts[] = {
      "HTTPS://a%40b:c:d@[1:0::ffff:1.2.3.4]:0443/x/%2e%2E/y\\z/./?q'\"#f`g",
      "https:\\\\0x7f.0.1:65535\\a b\\..?#",
      "wss://u@h.example.:80/%zz/\xc3\xa9?\xc3\xa9#\xc3\xa9",
      "//a@@b:/c",
      "https:../x?y#z",
      "ftp://256.1/",
      "\t  //[::1]x/\n",
  };
  for (const std::string_view text : texts) {
    for (std::size_t length = 0; length <= text.size(); ++length) {
      const auto prefix = text.substr(0, length);
      for (const WebUrl* against : {static_cast<const WebUrl*>(nullptr), &base}) {
        const auto url = parse_web_url(prefix, against);
        if (!url) {
          EXPECT_TRUE(url.error() == "url" || url.error() == "url_unsupported")
              << prefix << ": " << url.error();
          continue;
        }
        EXPECT_FALSE(url->host().empty()) << prefix;
        const auto again = parse_web_url(url->href());
        ASSERT_TRUE(again) << prefix << " gave " << url->href();
        EXPECT_EQ(again->href(), url->href()) << prefix;
      }
    }
  }
}

TEST(WebUrl, RefusedHostnameLeavesTheUrlAsItWas) {
  struct Row {
    const char* label;
    const char* hostname;
    const char* error;
  };
  const Row rows[] = {
      {"port", "h:8080", "url"},
      {"empty", "", "url"},
      {"forbidden byte", "a^b", "url"},
      {"bad IPv4", "1.2.3.256", "url"},
      {"IDNA", "m\xc3\xbcnchen.de", "url_unsupported"},
  };
  for (const auto& row : rows) {
    auto url = parse_web_url("https://u@velmora.app:8443/a?b#c").value();
    const auto set = url.set_hostname(row.hostname);
    ASSERT_FALSE(set) << row.label;
    EXPECT_EQ(set.error(), row.error) << row.label;
    EXPECT_EQ(url.href(), "https://u@velmora.app:8443/a?b#c") << row.label;
    EXPECT_EQ(url.host(), "velmora.app") << row.label;
  }
}

TEST(WebUrl, RemovingTheFragmentKeepsAnEmptyQuery) {
  auto url = parse_web_url("https://velmora.app/a?#").value();
  ASSERT_EQ(url.query(), "");
  ASSERT_EQ(url.fragment(), "");
  url.remove_fragment();
  EXPECT_EQ(url.href(), "https://velmora.app/a?");
  EXPECT_EQ(url.fragment(), std::nullopt);
  EXPECT_EQ(url.query(), "");
}

}  // namespace
}  // namespace velmora
