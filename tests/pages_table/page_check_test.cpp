#include "tools/page_check.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora::page_check {
namespace {

std::string page(std::string_view body) {
  return "<!doctype html>\n<html lang=\"en\">\n<head><title>x</title></head>\n<body>\n" +
         std::string(body) + "\n</body>\n</html>\n";
}

TEST(PageServingGenerator, HashesTheInlineTextWithNormalisedLineEndings) {
  const std::string lf = "\n  import { t } from \"./app.js\";\n  t(\"x\");\n";
  const std::string crlf = "\r\n  import { t } from \"./app.js\";\r\n  t(\"x\");\r\n";
  const std::string cr = "\r  import { t } from \"./app.js\";\r  t(\"x\");\r";
  const auto hashes = check_page(page("<script type=\"module\">" + lf + "</script>"));
  ASSERT_TRUE(hashes.has_value()) << hashes.error();
  ASSERT_EQ(hashes->size(), 1u);
  EXPECT_EQ(hashes->front(), hash_source(lf));
  EXPECT_EQ(hash_source(crlf), hash_source(lf));
  EXPECT_EQ(hash_source(cr), hash_source(lf));
  // The well-known digest of the empty text, so the Base64 form and wrapping are pinned.
  EXPECT_EQ(hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(hash_source(lf).size(), 53u);
}

TEST(PageServingGenerator, ModuleByFileGivesNoHash) {
  const auto hashes = check_page(page("<script type=\"module\" src=\"offline-stories.js\"></script>"));
  ASSERT_TRUE(hashes.has_value()) << hashes.error();
  EXPECT_TRUE(hashes->empty());
}

constexpr char kNulScript[] = "<script type=\"module\">\n  a\0b\n</script>";

TEST(PageServingGenerator, RefusesPagesThePolicyWouldBreak) {
  struct Row {
    const char* label;
    std::string html;
  };
  const std::string module = "<script type=\"module\">\n  run();\n</script>";
  const Row rows[] = {
      {"inline click handler", page("<button onclick=\"go()\">Go</button>" + module)},
      {"upper-case handler", page("<img src=\"a.svg\" ONLOAD=\"go()\">" + module)},
      {"unquoted handler", page("<div onmouseover=go()></div>" + module)},
      {"handler on the body", "<html><body onload='x()'>" + module + "</body></html>"},
      {"second inline script", page(module + module)},
      {"inline and file script", page(module + "<script type=\"module\" src=\"a.js\"></script>")},
      {"no script", page("<p>nothing</p>")},
      {"classic script", page("<script>\n  run();\n</script>")},
      {"comment opener in the script", page("<script type=\"module\">\n  // <!-- x\n</script>")},
      {"NUL in the script", page(std::string(kNulScript, sizeof kNulScript - 1))},
      {"src script with text", page("<script type=\"module\" src=\"a.js\">run();</script>")},
      {"empty inline script", page("<script type=\"module\">\n  </script>")},
      {"unterminated script", page("<script type=\"module\">run();")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_FALSE(check_page(row.html).has_value());
  }
}

TEST(PageServingGenerator, AcceptsLookalikesOfHandlers) {
  const std::string module = "<script type=\"module\">\n  run();\n</script>";
  const std::string html = page(
      "<!-- <button onclick=\"x\"> in a comment -->"
      "<div data-on=\"x\" title=\"onclick=nothing\"></div>" + module);
  EXPECT_TRUE(check_page(html).has_value());
}

}  // namespace
}  // namespace velmora::page_check
