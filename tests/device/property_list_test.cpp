#include "core/src/backup/property_list.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/src/backup/plist_limits.hpp"
#include "tests/support/plist_builder.hpp"

namespace velmora {
namespace {

using namespace std::string_view_literals;

using testing::BinaryPlistWriter;
using Ref = BinaryPlistWriter::Ref;

// A binary dictionary {"v": value}, the value made by `make`.
std::string binary_member(const std::function<Ref(BinaryPlistWriter&)>& make) {
  BinaryPlistWriter writer;
  const Ref value = make(writer);
  return writer.finish(writer.dict({{writer.ascii("v"), value}}));
}

std::string xml_member(std::string_view value) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>v</key>" +
         std::string(value) + "</dict></plist>";
}

std::optional<PlistPtr> parse(std::string_view text) { return parse_plist_dict(as_bytes(text)); }

TEST(PropertyList, IntegersFromZeroTo2To64) {
  struct Row {
    const char* label;
    std::string list;
    std::optional<std::uint64_t> expected;
  };
  const Row rows[] = {
      {"small", binary_member([](auto& w) { return w.integer(5); }), 5u},
      {"minus one", binary_member([](auto& w) { return w.integer(-1); }), std::nullopt},
      {"most negative", binary_member([](auto& w) { return w.integer(INT64_MIN); }), std::nullopt},
      {"2^63 in sixteen bytes", binary_member([](auto& w) { return w.wide_integer(1ull << 63); }), 1ull << 63},
      {"2^64 - 1 in sixteen bytes", binary_member([](auto& w) { return w.wide_integer(UINT64_MAX); }), UINT64_MAX},
      {"XML minus one", xml_member("<integer>-1</integer>"), std::nullopt},
      {"XML 2^64 - 1", xml_member("<integer>18446744073709551615</integer>"), UINT64_MAX},
      {"text is no integer", binary_member([](auto& w) { return w.ascii("7"); }), std::nullopt},
  };
  for (const auto& row : rows) {
    const auto list = parse(row.list);
    ASSERT_TRUE(list) << row.label;
    EXPECT_EQ(plist_uint(plist_member(list->get(), "v")), row.expected) << row.label;
  }
}

// `levels` arrays, each holding the next, the innermost holding a string.
Ref nested_arrays(BinaryPlistWriter& w, std::size_t levels) {
  Ref inner = w.ascii("end");
  for (std::size_t i = 0; i < levels; ++i) inner = w.array({inner});
  return inner;
}

// `levels` arrays, each naming the next twice: 2^levels copies of the innermost.
Ref doubling_arrays(BinaryPlistWriter& w, std::size_t levels) {
  Ref inner = w.ascii("end");
  for (std::size_t i = 0; i < levels; ++i) inner = w.array({inner, inner});
  return inner;
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::string xml_nested(std::size_t levels, std::string_view between = {}) {
  return xml_member(repeated("<array>" + std::string(between), levels) + repeated("</array>", levels));
}

TEST(PropertyList, TreesWithinLimits) {
  // The outer dictionary counts as one level.
  const std::size_t inner = kMaxPlistDepth - 1;
  struct Row {
    const char* label;
    std::string list;
    bool read;
  };
  const Row rows[] = {
      {"binary at the depth limit", binary_member([&](auto& w) { return nested_arrays(w, inner); }), true},
      {"binary one level deeper", binary_member([&](auto& w) { return nested_arrays(w, inner + 1); }), false},
      {"binary 100,000 levels", binary_member([](auto& w) { return nested_arrays(w, 100'000); }), false},
      {"XML at the depth limit", xml_nested(inner), true},
      {"XML one level deeper", xml_nested(inner + 1), false},
      {"XML 200,000 levels", xml_nested(200'000), false},
      {"XML empty arrays do not nest", xml_member("<array>" + repeated("<array/>", 100'000) + "</array>"), true},
      {"XML closers inside comments are not closers",
       xml_nested(inner + 1, "<!-- </array></array></array> --><?pi \"?></array>\"?>"), false},
      {"XML document type with an internal subset",
       "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"b\">]><plist><dict/></plist>", false},
      {"shared leaves are fine",
       binary_member([](auto& w) {
         const Ref leaf = w.ascii("same");
         return w.array(std::vector<Ref>(100'000, leaf));
       }),
       true},
      {"shared containers within the node limit", binary_member([](auto& w) { return doubling_arrays(w, 16); }),
       true},
      {"shared containers past the node limit", binary_member([](auto& w) { return doubling_arrays(w, 40); }), false},
      {"a container that holds itself",
       [] {
         BinaryPlistWriter w;
         w.array({0});
         return w.finish(w.dict({{w.ascii("v"), 0}}));
       }(),
       false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(parse(row.list).has_value(), row.read) << row.label;
  }
}

TEST(PropertyList, TextHoldingNul) {
  const std::string expected("Mia\xE2\x80\xA2\0phone"sv);
  const auto list = parse(binary_member([](auto& w) { return w.text16(u"Mia\u2022\0phone"sv); }));
  ASSERT_TRUE(list);
  EXPECT_EQ(plist_text(plist_member(list->get(), "v")), expected);
}

}  // namespace
}  // namespace velmora
