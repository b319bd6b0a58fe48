// parse_json answers from simdjson where it can and from the RapidJSON reader otherwise; the
// reader is the contract. These tests hold the two paths equal on documents and on every
// prefix and one-byte change of them, where the edge cases of either parser live.
#include "base/json_fast_parse.hpp"

#include <gtest/gtest.h>

#include "base/json_parallel_parse.hpp"

#include <string>
#include <vector>

#include "base/json.hpp"

namespace velmora {
namespace {

// Repeated keys are part of the contract (record readers refuse them) but not of equality.
void collect_repeated(const Json& value, std::string path, std::vector<std::string>& out) {
  if (const JsonObject* o = value.if_object()) {
    // An object's own repeats are listed before those of its members, so the same tree always
    // gives the same order and the lists can be compared directly.
    for (const std::string& key : o->repeated_keys()) out.push_back(path + "/" + key);
    for (const auto& [key, member] : *o) collect_repeated(member, path + "/" + key, out);
  } else if (const JsonArray* a = value.if_array()) {
    for (std::size_t i = 0; i < a->size(); ++i)
      collect_repeated((*a)[i], path + "/" + std::to_string(i), out);
  }
}

// Every cut the parts path can make, on documents of any size: blocks of a byte or more,
// parts of one element, and the chain followed into any container that holds most of its
// parent.
const json_detail::PartsPolicy kEveryCut{.min_document = 0, .min_part = 1, .min_block = 1, .threads = 4};

// parse_json with the parts path taken wherever it can be.
Result<Json> parse_cut_everywhere(std::string_view text, const ParseOptions& options) {
  // An empty answer from the fast path is not a verdict on the text. It means the path did not
  // settle the document, and the reader then decides and supplies any error text.
  if (auto fast = json_detail::parse_json_fast(text, options, kEveryCut)) return std::move(*fast);
  return json_detail::parse_json_with_reader(text, options);
}

// Empty when both paths agree, otherwise what differs.
std::string difference(std::string_view text, const ParseOptions& options, bool cut_everywhere = false) {
  const Result<Json> ours = cut_everywhere ? parse_cut_everywhere(text, options) : parse_json(text, options);
  const Result<Json> reader = json_detail::parse_json_with_reader(text, options);
  // The verdicts are compared first, since the value is only there when parsing succeeded and the
  // error only when it failed.
  if (ours.has_value() != reader.has_value()) {
    return ours ? "accepted what the reader refuses: " + reader.error() : "refused: " + ours.error();
  }
  // When both refuse, the error texts must match too: callers must not be able to tell which path
  // answered.
  if (!ours) return ours.error() == reader.error() ? "" : ours.error() + " / " + reader.error();
  // Equality and the written text are both checked, so a difference that shows in only one of them
  // is still reported.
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
  // No row states a verdict; it passes when both paths accept with equal values or refuse with the
  // same text. The digit rows lie on both sides of a double's limit of about 1.8e308: 300 sevens
  // fit, 309 sevens are about 7.8e308 and do not. Rows with a NUL give their length explicitly, as
  // the literal would otherwise end there.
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
    for (const bool cut : {false, true}) {
      EXPECT_EQ(difference(row.text, {}, cut), "") << row.label << (cut ? " (in parts)" : "");
      EXPECT_EQ(difference(row.text, {.reject_duplicate_keys = true}, cut), "") << row.label;
      // A part cut from the middle begins below the root, so the levels above it must still count
      // toward the limit for both paths to agree.
      EXPECT_EQ(difference(row.text, {.max_depth = 2}, cut), "") << row.label;
    }
  }
}

TEST(JsonFastParse, AgreesWithTheReaderOnEveryPrefixAndOneByteChange) {
  // The replacements are mostly characters that mean something to a JSON parser, plus a control
  // character and a byte that starts a longer UTF-8 sequence. The NUL is added separately because
  // the literal would be cut at it.
  const std::string replacements = std::string("\"\\{}[],:0-+eE.u x\x01\xED") + std::string(1, '\0');
  for (const std::string& seed : seeds()) {
    for (const bool parts : {false, true}) {
      // The bound is inclusive: cut 0 tests the empty text and the last cut tests the whole
      // document.
      for (std::size_t cut = 0; cut <= seed.size(); ++cut) {
        const std::string prefix = seed.substr(0, cut);
        ASSERT_EQ(difference(prefix, {}, parts), "") << "prefix " << cut << " of " << seed;
      }
      for (std::size_t at = 0; at < seed.size(); ++at) {
        for (char c : replacements) {
          std::string changed = seed;
          changed[at] = c;
          ASSERT_EQ(difference(changed, {}, parts), "")
              << "byte " << at << " as " << int(c) << " in " << seed;
          // One changed byte can create or remove a repeated key: "m10" with its 1 turned into 0
          // becomes a second "m00". So the strict option is tested on every change as well.
          ASSERT_EQ(difference(changed, {.reject_duplicate_keys = true}, parts), "")
              << "byte " << at << " in " << seed;
        }
      }
    }
  }
}

TEST(JsonFastParse, TakesArrayAndObjectDocumentsItself) {
  // The paths agree either way; this checks that the fast one is the one that answers.
  EXPECT_TRUE(json_detail::parse_json_fast(seeds()[0], {}).has_value());
  EXPECT_TRUE(json_detail::parse_json_fast(seeds()[4], {}).has_value());
  EXPECT_FALSE(json_detail::parse_json_fast("12", {}).has_value());
  // The same document is taken under default options just above. With repeats forbidden the fast
  // path gives no answer, which leaves the error to the reader.
  EXPECT_FALSE(json_detail::parse_json_fast(seeds()[4], {.reject_duplicate_keys = true}).has_value());
}

TEST(JsonFastParse, LargeDocumentsAreParsedWithTheirOwnBuffers) {
  // Past the reused buffer's size, and again below it: neither parse may see the other's bytes.
  std::string big = "[";
  // Each element after the first adds 103 bytes, a comma, two quotes and 100 letters, so the loop
  // passes 2 MiB after about 20,000 elements. The letter changes from one element to the next, so
  // bytes read from the wrong place would show.
  for (int i = 0; big.size() < (2u << 20); ++i)
    big += (i ? ",\"" : "\"") + std::string(100, 'a' + i % 26) + "\"";
  big += "]";
  auto first = parse_json(big);
  ASSERT_TRUE(first.has_value());
  // Comparing with the source text works because it was built without white space, the way
  // write_json writes it.
  EXPECT_EQ(write_json(*first), big);
  auto small = parse_json(R"(["short"])");
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(write_json(*small), R"(["short"])");
}

// Documents the parts path must take itself, each cut into many parts and read in many
// blocks, so that block and 64-byte boundaries fall inside strings, escapes and keys.
TEST(JsonInParts, CutsTheDocumentAndJoinsItExactly) {
  std::string records = "[";
  for (int i = 0; i < 400; ++i) {
    if (i) records += ',';
    const std::string n = std::to_string(i);
    // Runs go from 0 to 138 backslashes, so the longest spans more than two 64-byte blocks. The
    // count must stay even: an odd one would turn the following "x" into an invalid escape.
    const std::string backslashes(static_cast<std::size_t>(2 * (i % 70)), '\\');  // always pairs
    records.append(R"({"id":"e)").append(n).append(R"(","title":["第)").append(n).append(R"(話","Ep \")");
    records.append(n).append(R"(\""],"bytes":)").append(std::to_string(1000 + i * 37)).append(R"(,"path":")");
    // The quoted value holds "],[{"," as text. A cutter that lost track of being inside a string
    // would take it for the border between two elements.
    records.append(backslashes).append(R"(x","quoted":"\"],[{\",\"","ok":true,"n":null})");
  }
  records += "]";
  std::string chapters;
  for (int i = 0; i < 300; ++i) {
    if (i) chapters += ",\n  ";
    chapters.append(R"("ch\u00e9)")
        .append(std::to_string(i))
        .append(R"(" : {"parts":[1,2,3],"t":"a,b:{[c]}"})");
  }
  const std::string library =
      R"({"rejected":[],"chapters":{)" + chapters + R"(},"catalogs":{"a":1},"queue":["x"]})";
  // Strips the outer brackets from the records and places the elements two objects deeper, with
  // white space around the tokens.
  const std::string nested =
      R"( { "v" : 2 , "data" : { "pages" : [ )" + records.substr(1, records.size() - 2) + " ] } } ";
  const struct {
    const char* label;
    std::string text;
  } rows[] = {
      {"array of records", records},
      {"object whose one member is nearly all of it", library},
      {"two levels down, with white space", nested},
  };
  // A block size of 97 is no multiple of 64, so the block edges fall at changing offsets within
  // the 64-byte steps.
  const json_detail::PartsPolicy policy{.min_document = 0, .min_part = 512, .min_block = 97, .threads = 4};
  for (const auto& row : rows) {
    const Result<Json> reader = json_detail::parse_json_with_reader(row.text, {});
    ASSERT_TRUE(reader.has_value()) << row.label << ": " << reader.error();
    Json out;
    // Demands that the parts path finishes the job itself; a fallback to the reader would make the
    // comparisons below prove nothing about it.
    ASSERT_EQ(json_detail::parse_in_parts(row.text, {}, policy, true, out), json_detail::PartsOutcome::parsed)
        << row.label;
    EXPECT_TRUE(out == *reader) << row.label;
    EXPECT_EQ(write_json(out), write_json(*reader)) << row.label;
    EXPECT_EQ(difference(row.text, {}, true), "") << row.label;
    EXPECT_EQ(difference(row.text, {.reject_duplicate_keys = true}, true), "") << row.label;
    // The records nest three levels deep, the library four and the wrapped records five, so a
    // limit of 3 sits right at the edge.
    EXPECT_EQ(difference(row.text, {.max_depth = 3}, true), "") << row.label;
  }
}

TEST(JsonInParts, LeavesToTheReaderWhatAPartCannotSettle) {
  // The object is left open on purpose, and each row adds its own ending and closing brace.
  std::string big = "{";
  for (int i = 0; i < 200; ++i) {
    if (i) big += ',';
    big.append(R"("k)").append(std::to_string(i)).append(R"(":[)").append(std::to_string(i)).append("]");
  }
  const struct {
    const char* label;
    std::string text;
  } rows[] = {
      {"a key repeated in another part", big + R"(,"k3":"again"})"},
      {"a key repeated within one part", big + R"(,"z":1,"z":2})"},
      {"a broken element far from the start", big + R"(,"bad":[1,,2]})"},
      {"an unterminated string at the end", big + R"(,"s":"open})"},
      {"a control character in a string", big + ",\"c\":\"a\x01\"}"},
      {"trailing characters", big + "} x"},
  };
  // A later member such as ,"k100":[100] takes 13 bytes, so a part of 64 bytes holds about five of
  // them. The early k3 and the one added at the end therefore land in different parts.
  const json_detail::PartsPolicy policy{.min_document = 0, .min_part = 64, .min_block = 50, .threads = 4};
  for (const auto& row : rows) {
    Json out;
    // Refused here does not mean invalid. The rows with repeated keys are legal JSON under default
    // options, and the comparisons below check that the final answer is still the reader's.
    EXPECT_EQ(json_detail::parse_in_parts(row.text, {}, policy, false, out),
              json_detail::PartsOutcome::refused)
        << row.label;
    EXPECT_EQ(difference(row.text, {}, true), "") << row.label;
    EXPECT_EQ(difference(row.text, {.reject_duplicate_keys = true}, true), "") << row.label;
  }
}

}  // namespace
}  // namespace velmora
