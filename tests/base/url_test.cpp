#include "base/url.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(ParseUrl, AcceptsAbsoluteUrlsOnly) {
  EXPECT_EQ(parse_url("https://example.com/a?b#c").value().encoded_path(), "/a");
  for (const char* text : {"/relative/path", "example.com/x", "https://exa mple.com/", "", "http://[::1/"}) {
    const auto parsed = parse_url(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), "url") << text;
  }
}

TEST(UrlOrigin, PortOnlyWhenNotTheDefault) {
  struct Row {
    const char* url;
    std::optional<std::string> expected;
  };
  const Row rows[] = {
      {"https://example.com/path?q=1#top", "https://example.com"},
      {"https://example.com:443/", "https://example.com"},
      {"https://example.com:0443/", "https://example.com"},
      {"https://example.com:/", "https://example.com"},
      {"https://example.com:8443/", "https://example.com:8443"},
      {"https://example.com:80/", "https://example.com:80"},
      {"http://example.com:80/", "http://example.com"},
      {"http://example.com:443/", "http://example.com:443"},
      {"HTTPS://Example.COM/", "https://example.com"},
      {"https://user:secret@example.com/", "https://example.com"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"http://[::1]:3000/", "http://[::1]:3000"},
      {"velmora://localhost/page", "velmora://localhost"},
      {"https://example.com:99999/", std::nullopt},
      {"file:///etc/hosts", std::nullopt},
      {"mailto:someone@example.com", std::nullopt},
  };
  for (const auto& row : rows) {
    const auto parsed = parse_url(row.url);
    ASSERT_TRUE(parsed) << row.url;
    EXPECT_EQ(url_origin(*parsed), row.expected) << row.url;
  }
}

TEST(PercentEncoding, ComponentAndFormEncoding) {
  const std::string text = "a b&c=d/\xc3\xa9~*+";
  EXPECT_EQ(percent_encode_component(text), "a%20b%26c%3Dd%2F%C3%A9~%2A%2B");
  EXPECT_EQ(form_urlencode(text), "a+b%26c%3Dd%2F%C3%A9%7E*%2B");
  EXPECT_EQ(percent_encode_component("AZaz09-._"), "AZaz09-._");
}

TEST(PercentDecodeLenient, KeepsInvalidEscapes) {
  struct Row {
    const char* text;
    const char* expected;
  };
  const Row rows[] = {
      {"a%20b", "a b"},  {"%e2%82%AC", "\xe2\x82\xac"}, {"%zz", "%zz"}, {"100%", "100%"},
      {"%4", "%4"},      {"%4g", "%4g"},                {"a+b", "a+b"}, {"%2541", "%41"},
  };
  for (const auto& row : rows) EXPECT_EQ(percent_decode_lenient(row.text), row.expected) << row.text;
}

}  // namespace
}  // namespace velmora
