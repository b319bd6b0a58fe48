// parse_json answers from simdjson where it can and from the RapidJSON reader otherwise; the
// reader is the contract. These tests hold the two paths equal on documents and on every
// prefix and one-byte change of them, where the edge cases of either parser live.
#include "base/json_fast_parse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.hpp"

namespace velmora {
namespace {

// Repeated keys are part of the contract (record readers refuse them) but not of equality.
void collect_repeated(const Json& value, std::string path, std::vector<std::string>& out) {
  if (const JsonObject* o = value.if_object()) {
    for (const std::string& key : o->repeated_keys()) out.push_back(path + "/" + key);
    for (const auto& [key, member] : *o) collect_repeated(member, path + "/" + key, out);
  } else if (const JsonArray* a = value.if_array()) {
    for (std::size_t i = 0; i < a->size(); ++i) collect_repeated((*a)[i], path + "/" + std::to_string(i), out);
  }
}

// Empty when both paths agree, otherwise what differs.
std::string difference(std::string_view text, const ParseOptions& options) {
  const Result<Json> ours = parse_json(text, options);
  const Result<Json> reader = json_detail::parse_json_with_reader(text, options);
  if (ours.has_value() != reader.has_value()) {
    return ours ? "accepted what the reader refuses: " + reader.error() : "refused: " + ours.error();
  }
  if (!ours) return ours.error() == reader.error() ? "" : ours.error() + " / " + reader.error();
  if (!(*ours == *reader) || write_json(*ours) != write_json(*reader)) return "values differ";
  std::vector<std::string> a;
  std::vector<std::string> b;
  collect_repeated(*ours, "", a);
  collect_repeated(*reader, "", b);
  return a == b ? "" : "repeated keys differ";
}

const std::vector<std::string>& seeds() {
  static const std::vector<std::string> documents = {
      R"({"id":"e0000001","title":["第1話","Episode 1"],"bytes":1037,"update":false,"ratio":0.5,"error":null})",
      R"([1.10,1E2,-0,123456789012345678901234567890,0.000001e-5,1e300,-1.5E+10,[],{},[[{}]]])",
      R"({"a":1,"b":{"c":[true,false,null]},"a":2,"d":"x\"y\\z\/\b\f\n\r\t\u0000\u00e9\ud83d\ude00"})",
      R"( [ "\u0041" , { "k" : "v" , "k" : [ ] } ] )",
      R"({"m00":0,"m01":1,"m02":2,"m03":3,"m04":4,"m05":5,"m06":6,"m07":7,"m08":8,"m09":9,"m10":10,"m11":11,"m12":12,"m13":13,"m14":14,"m15":15,"m16":16,"m17":17,"m05":"again"})",
      R"({"a":"b","c":{"d":"e","f":""},"g":["h",{"i":"j"},"k"]})",
  };
  return documents;
}

TEST(JsonFastParse, AgreesWithTheReaderOnDocuments) {
  const struct {
    const char* label;
    std::string text;
  } rows[] = {
      {"records", seeds()[0]},
      {"number texts", seeds()[1]},
      {"repeated key and escapes", seeds()[2]},
      {"white space everywhere", seeds()[3]},
      {"repeated key in an indexed object", seeds()[4]},
      {"integer of 300 digits", "[" + std::string(300, '7') + "]"},
      {"integer of 309 digits", "[" + std::string(309, '7') + "]"},
      {"integer of 400 digits", "[" + std::string(400, '7') + "]"},
      {"exponent 300", "[1e300]"},
      {"exponent 308", "[1e308]"},
      {"exponent 309", "[1e309]"},
      {"exponent 309 after a fraction", "[1.5e309]"},
      {"exponent with leading zeros", "[1e000000000000000000000300]"},
      {"negative exponent", "[1e-99999999999]"},
      {"lone low surrogate", R"(["\udc00"])"},
      {"lone high surrogate", R"(["\ud800"])"},
      {"high surrogate then letter", R"(["\ud800\u0041"])"},
      {"surrogate in a key", R"({"\udc00":1})"},
      {"NUL after the value", std::string("[1]\0", 4)},
      {"NUL inside", std::string("[1,\0]", 5)},
      {"control character in a string", "[\"a\x01\"]"},
      {"encoded surrogate bytes", "[\"\xED\xA0\x80\"]"},
      {"overlong UTF-8", "[\"\xC0\xAF\"]"},
      {"trailing comma", "[1,]"},
      {"missing comma", R"({"a":1 "b":2})"},
      // A string read as a key by a skip would close the object early and end the text.
      {"string value then a colon", R"({"a":1,"b":"c":[true]},"a":2})"},
      {"string element then a colon", R"(["x":1])"},
      {"scalar document", "12"},
      {"string document", R"("text")"},
      {"empty", ""},
      {"white space only", " \n"},
      {"two documents", "[1][2]"},
      {"literal cut", "[tru]"},
      {"literal run on", "[truex]"},
      {"plus sign", "[+1]"},
      {"leading zero", "[01]"},
      {"bare minus", "[-]"},
      {"dot without digits", "[1.]"},
      {"hex escape cut", R"(["\u12"])"},
      {"deep but allowed", std::string(511, '[') + std::string(511, ']')},
      {"one level too deep", std::string(513, '[') + std::string(513, ']')},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(difference(row.text, {}), "") << row.label;
    EXPECT_EQ(difference(row.text, {.reject_duplicate_keys = true}), "") << row.label;
    EXPECT_EQ(difference(row.text, {.max_depth = 2}), "") << row.label;
  }
}

TEST(JsonFastParse, AgreesWithTheReaderOnEveryPrefixAndOneByteChange) {
  const std::string replacements = std::string("\"\\{}[],:0-+eE.u x\x01\xED") + std::string(1, '\0');
  for (const std::string& seed : seeds()) {
    for (std::size_t cut = 0; cut <= seed.size(); ++cut) {
      const std::string prefix = seed.substr(0, cut);
      ASSERT_EQ(difference(prefix, {}), "") << "prefix " << cut << " of " << seed;
    }
    for (std::size_t at = 0; at < seed.size(); ++at) {
      for (char c : replacements) {
        std::string changed = seed;
        changed[at] = c;
        ASSERT_EQ(difference(changed, {}), "") << "byte " << at << " as " << int(c) << " in " << seed;
        ASSERT_EQ(difference(changed, {.reject_duplicate_keys = true}), "") << "byte " << at << " in " << seed;
      }
    }
  }
}

TEST(JsonFastParse, TakesArrayAndObjectDocumentsItself) {
  // The paths agree either way; this checks that the fast one is the one that answers.
  EXPECT_TRUE(json_detail::parse_json_fast(seeds()[0], {}).has_value());
  EXPECT_TRUE(json_detail::parse_json_fast(seeds()[4], {}).has_value());
  EXPECT_FALSE(json_detail::parse_json_fast("12", {}).has_value());
  EXPECT_FALSE(json_detail::parse_json_fast(seeds()[4], {.reject_duplicate_keys = true}).has_value());
}

TEST(JsonFastParse, LargeDocumentsAreParsedWithTheirOwnBuffers) {
  // Past the reused buffer's size, and again below it: neither parse may see the other's bytes.
  std::string big = "[";
  for (int i = 0; big.size() < (2u << 20); ++i) big += (i ? ",\"" : "\"") + std::string(100, 'a' + i % 26) + "\"";
  big += "]";
  auto first = parse_json(big);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(write_json(*first), big);
  auto small = parse_json(R"(["short"])");
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(write_json(*small), R"(["short"])");
}

}  // namespace
}  // namespace velmora
