/*
 * Runs JSON text and values through the parser, the value type and the two writers, and compares
 * results as exact text. Most tests loop over a table of labelled rows, so a failure names its
 * case, and parse_ok supplies values where parsing is not itself under test. Numbers are followed
 * as text from input to output, objects as ordered members with keyed lookup. The later tests turn
 * to scale and failure: thousands of members, nesting far beyond the default cap, and the exact
 * wording and position of errors.
 */
#include "base/json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

// A failed parse is recorded without ending the test, and the caller goes on with a null value.
// The streamed message, and so error(), is evaluated on failure alone. Cutting the text to 80
// bytes keeps messages about large documents readable.
Json parse_ok(std::string_view text, const ParseOptions& options = {}) {
  auto parsed = parse_json(text, options);
  EXPECT_TRUE(parsed.has_value()) << text.substr(0, 80) << ": " << parsed.error();
  return parsed ? std::move(*parsed) : Json();
}

TEST(JsonRoundTrip, KeepsNumberTextOrderAndStringsByteForByte) {
  // Byte-for-byte output needs input already in the writer's own form: no spaces, short escapes
  // where they exist, lowercase hex, and non-ASCII left raw. The numbers are ones a trip through
  // double would change: 1.10 would become 1.1, 1E2 would become 100, and the 30-digit integer
  // would lose digits. The keys are unsorted, so a sorting container would show.
  const std::string doc =
      "{\"z\":1.10,\"a\":1E2,\"m\":-0,\"big\":123456789012345678901234567890,"
      "\"text\":\"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\","
      "\"esc\":\"q\\\" b\\\\ /\\n\\t\\b\\f\\r\\u0001\\u001f\","
      "\"list\":[true,false,null,{},[],\"\",0.5e-3],\"nested\":{\"b\":{\"a\":[]}}}";
  const Json value = parse_ok(doc);
  EXPECT_EQ(write_json(value), doc);

  const JsonObject& o = value.as_object();
  std::vector<std::string> keys;
  for (const auto& [key, _] : o) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m", "big", "text", "esc", "list", "nested"}));
  EXPECT_EQ(o.find("z")->number_text(), "1.10");
  EXPECT_EQ(o.find("a")->number_text(), "1E2");
  EXPECT_EQ(o.find("m")->number_text(), "-0");
  EXPECT_EQ(o.find("big")->number_text(), "123456789012345678901234567890");
  EXPECT_EQ(o.find("esc")->as_string(), "q\" b\\ /\n\t\b\f\r\x01\x1f");
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
  struct Row {
    const char* label;
    std::string text;
    std::string written;
  };
  // The control row passes its length, 5, because its first byte is NUL: built from a plain char
  // pointer, the string would be empty.
  const Row rows[] = {
      {"plain", "abc", "\"abc\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"short escapes", "\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {"other controls lowercase hex", std::string("\x00\x01\x0b\x1a\x1f", 5),
       "\"\\u0000\\u0001\\u000b\\u001a\\u001f\""},
      {"slash raw", "a/b", "\"a/b\""},
      {"delete raw", "\x7f", "\"\x7f\""},
      {"non-ASCII raw", "\xC3\xA9\xE2\x80\xA8", "\"\xC3\xA9\xE2\x80\xA8\""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(write_json(Json(row.text)), row.written) << row.label;
    // Parses the expected text rather than the writer's output, so the reader is checked even on a
    // row where the writer went wrong.
    auto back = parse_json(row.written);
    ASSERT_TRUE(back) << row.label << ": " << back.error();
    EXPECT_EQ(back->as_string(), row.text) << row.label;
  }
}

TEST(JsonWriter, IllFormedUtf8BuiltInCodeStillReadsBack) {
  // A file name that is not UTF-8 must not make the written document unreadable.
  const struct {
    const char* label;
    std::string text;
    // Ill-formed parts become U+FFFD, bytes EF BF BD. The cut-off pair E3 81 yields one
    // replacement, while the overlong C0 AF yields two, one for each byte. Literals are split
    // before a b because a \x escape would take that letter as another hex digit.
    std::string written;
  } rows[] = {
      {"lone continuation byte", "a\x80" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"cut-off sequence at the end", "name\xE3\x81", "\"name\xEF\xBF\xBD\""},
      {"overlong slash", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"valid text untouched", "\xE3\x81\x82" "/\"", "\"\xE3\x81\x82" "/\\\"\""},
  };
  for (const auto& row : rows) {
    std::string written = write_json(Json(row.text));
    EXPECT_EQ(written, row.written) << row.label;
    EXPECT_TRUE(parse_json(written).has_value()) << row.label;
  }
}

TEST(JsonWriter, StreamingWriterPlacesSeparators) {
  std::string out;
  JsonWriter w(out);
  // One chain mixes key() followed by a value with member(), which does both, and puts values
  // after a closed container, where a comma is due. The largest 64-bit unsigned value would be
  // rounded if it passed through double. The text is complete in out without a closing call on the
  // writer.
  w.begin_object()
      .member("a", std::uint64_t{18446744073709551615u})
      .member("b", std::int64_t{-5})
      .key("c")
      .begin_array()
      .null()
      .boolean(true)
      .number_text("1.50")
      .begin_object()
      .end_object()
      .end_array()
      .member("d", Json(JsonArray{Json(1), Json("x")}))
      .member("e", "t\"")
      .end_object();
  EXPECT_EQ(out, "{\"a\":18446744073709551615,\"b\":-5,\"c\":[null,true,1.50,{}],\"d\":[1,\"x\"],\"e\":\"t\\\"\"}");
}

TEST(JsonNumber, DoubleGivesShortestRoundTripText) {
  struct Row {
    const char* label;
    double value;
    const char* text;  // nullptr: null
  };
  // The expected texts are the shortest that read back to the same double, hence 16 digits for a
  // third and 5e-324 for the smallest subnormal. Infinity has no JSON number form and becomes
  // null.
  const Row rows[] = {
      {"tenth", 0.1, "0.1"},
      {"integer valued", 100.0, "100"},
      {"negative zero", -0.0, "-0"},
      {"third", 1.0 / 3.0, "0.3333333333333333"},
      {"large", 1e21, "1e+21"},
      {"tiny", 5e-324, "5e-324"},
      {"infinity", 1.0 / 0.0, nullptr},
  };
  for (const Row& row : rows) {
    const Json n = Json::number(row.value);
    if (!row.text) {
      EXPECT_TRUE(n.is_null()) << row.label;
      continue;
    }
    ASSERT_TRUE(n.is_number()) << row.label;
    EXPECT_EQ(n.number_text(), row.text) << row.label;
    // Floating-point equality treats -0.0 and 0.0 as equal, so the sign in the negative zero row
    // is pinned by the text comparison above, not here.
    EXPECT_EQ(n.if_double(), row.value) << row.label;
    EXPECT_TRUE(parse_json(n.number_text())) << row.label;  // valid JSON number text
  }
}

TEST(JsonNumber, IntegerAccessorsRefuseWhatDoesNotFit) {
  struct Row {
    const char* label;
    const char* text;
    std::optional<std::int64_t> i64;
    std::optional<std::uint64_t> u64;
  };
  // The written form decides, not the mathematical value: 1.0 and 1e2 are refused although both
  // are whole. -0 reads as signed 0 but is refused as unsigned because of its minus sign. The
  // limit rows sit on the last value that fits and one past it.
  const Row rows[] = {
      {"zero", "0", 0, 0u},
      {"negative", "-3", -3, std::nullopt},
      {"negative zero", "-0", 0, std::nullopt},
      {"u64 max", "18446744073709551615", std::nullopt, 18446744073709551615u},
      {"past u64", "18446744073709551616", std::nullopt, std::nullopt},
      {"i64 min", "-9223372036854775808", INT64_MIN, std::nullopt},
      {"fraction", "1.0", std::nullopt, std::nullopt},
      {"exponent", "1e2", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    const Json n = Json::number(row.text);
    EXPECT_EQ(n.if_i64(), row.i64) << row.label;
    EXPECT_EQ(n.if_u64(), row.u64) << row.label;
  }
  EXPECT_EQ(Json("12").if_i64(), std::nullopt) << "a string is not a number";
  EXPECT_EQ(Json::number("1E2").if_double(), 100.0);
}

TEST(JsonEquality, ByKindAndText) {
  struct Row {
    const char* label;
    const char* a;
    const char* b;
    bool equal;
  };
  const Row rows[] = {
      {"null", "null", "null", true},
      {"booleans", "true", "true", true},
      {"different booleans", "true", "false", false},
      {"1 vs 1.0", "1", "1.0", false},
      {"1E2 vs 100", "1E2", "100", false},
      {"0 vs -0", "0", "-0", false},
      {"same number text", "1.10", "1.10", true},
      {"string vs number", "\"1\"", "1", false},
      {"escaped and raw string", "\"\\u00e9\"", "\"\xC3\xA9\"", true},
      {"null vs false", "null", "false", false},
      {"empty array vs object", "[]", "{}", false},
      {"array order matters", "[1,2]", "[2,1]", false},
      {"array length", "[1]", "[1,1]", false},
      {"member order ignored", "{\"a\":1,\"b\":[2]}", "{\"b\":[2],\"a\":1}", true},
      {"member value differs", "{\"a\":1}", "{\"a\":2}", false},
      {"member key differs", "{\"a\":1}", "{\"b\":1}", false},
      {"extra member", "{\"a\":1}", "{\"a\":1,\"b\":1}", false},
      {"nested order ignored", "[{\"x\":{\"p\":1,\"q\":2}}]", "[{\"x\":{\"q\":2,\"p\":1}}]", true},
  };
  for (const Row& row : rows) {
    const Json a = parse_ok(row.a);
    const Json b = parse_ok(row.b);
    EXPECT_EQ(a == b, row.equal) << row.label;
    // The swapped call catches a one-sided comparison: looking up just the members of {"a":1} in
    // {"a":1,"b":1} would find no difference, but the reverse would.
    EXPECT_EQ(json_value_eq(b, a), row.equal) << row.label << " (swapped)";
  }
}

TEST(JsonEquality, LargeObjectsCompareAsMaps) {
  JsonObject forward, backward;
  for (int i = 0; i < 200; ++i) forward.set("k" + std::to_string(i), Json(i));
  for (int i = 199; i >= 0; --i) backward.set("k" + std::to_string(i), Json(i));
  EXPECT_EQ(Json(forward), Json(backward));
  // Replaces the value 7 under an existing key, so both objects still have 200 members and the
  // same keys, and one value alone must make them unequal.
  backward.set("k7", Json(8));
  EXPECT_NE(Json(forward), Json(backward));
}

TEST(JsonRepeatedKeys, KeepFirstPositionAndLastValueAndAreRecorded) {
  // The key a takes 1, then {"x":3}, then 6, and stays first; b goes from 2 to 5 in second place.
  // Though a is repeated twice, it is recorded once.
  const Json value = parse_ok("{\"a\":1,\"b\":2,\"a\":{\"x\":3},\"c\":4,\"b\":5,\"a\":6}");
  EXPECT_EQ(write_json(value), "{\"a\":6,\"b\":5,\"c\":4}");
  const JsonObject& o = value.as_object();
  EXPECT_EQ(std::vector<std::string>(o.repeated_keys().begin(), o.repeated_keys().end()),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(o.was_repeated("a"));
  EXPECT_FALSE(o.was_repeated("c"));

  const Json nested = parse_ok("{\"outer\":{\"k\":1,\"k\":2}}");
  EXPECT_TRUE(nested.as_object().repeated_keys().empty()) << "only the object itself records";
  EXPECT_TRUE(nested.find("outer")->as_object().was_repeated("k"));
}

TEST(JsonRepeatedKeys, RejectModeFailsWithTheKey) {
  const ParseOptions reject{.reject_duplicate_keys = true};
  auto r = parse_json("{\"a\":1,\n\"a\":2}", reject);
  ASSERT_FALSE(r);
  // rfind with start position 0 is a prefix test: the key and line are pinned, the column is left
  // open.
  EXPECT_EQ(r.error().rfind("duplicate key `a` at line 2", 0), 0u) << r.error();
  EXPECT_TRUE(parse_json("{\"a\":{\"a\":1},\"b\":[{\"a\":2}]}", reject)) << "same key in different objects";
}

TEST(JsonObjectIndex, LargeObjectLooksUpEditsAndCopies) {
  JsonObject o;
  for (int i = 0; i < 10000; ++i) o.set("key" + std::to_string(i), Json(i));
  ASSERT_EQ(o.size(), 10000u);
  EXPECT_EQ(o.find("key9999")->if_i64(), 9999);
  EXPECT_EQ(o.find("key0")->if_i64(), 0);
  EXPECT_EQ(o.find("key10000"), nullptr);

  o.set("key5", Json("five"));  // replaces in place
  EXPECT_EQ(o.size(), 10000u);
  EXPECT_EQ((o.begin() + 5)->second.as_string(), "five");

  EXPECT_TRUE(o.erase("key3"));
  EXPECT_FALSE(o.erase("key3"));
  EXPECT_EQ(o.find("key3"), nullptr);
  EXPECT_EQ(o.find("key4")->if_i64(), 4) << "positions after an erase are re-indexed";
  // With key3 gone, every later member moves down one place, so key4 is now at position 3. An
  // index still holding the old positions would return the wrong member.
  EXPECT_EQ((o.begin() + 3)->first, "key4");

  // Taken before the next edit, so that key4 reading 4 here and -4 in o shows that the copy shares
  // neither values nor index.
  const JsonObject copy = o;
  o.set("key4", Json(-4));
  EXPECT_EQ(copy.find("key4")->if_i64(), 4);
  EXPECT_EQ(copy.find("key9999")->if_i64(), 9999);

  // Shrinking below the index size keeps lookups working.
  JsonObject small;
  for (int i = 0; i < 20; ++i) small.set(std::to_string(i), Json(i));
  // Leaves just the members 18 and 19. The latter has moved from position 19 to position 1, so a
  // stale index entry would point past the end.
  for (int i = 0; i < 18; ++i) small.erase(std::to_string(i));
  EXPECT_EQ(small.find("19")->if_i64(), 19);
  EXPECT_EQ(small.find("3"), nullptr);
}

TEST(JsonObjectIndex, ParsedLargeObjectFindsRepeatsAtAnyPosition) {
  std::string doc = "{";
  for (int i = 0; i < 3000; ++i) doc += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // The repeat comes after 3000 distinct keys, when the object is already large. It must replace
  // the member at position 1500 instead of adding a 3001st.
  doc += "\"k1500\":\"again\"}";
  const Json value = parse_ok(doc);
  const JsonObject& o = value.as_object();
  EXPECT_EQ(o.size(), 3000u);
  EXPECT_EQ((o.begin() + 1500)->second.as_string(), "again");
  EXPECT_TRUE(o.was_repeated("k1500"));
}

TEST(JsonAccess, OperatorIndexBuildsObjects) {
  Json v;
  // Indexing a null value turns it into an object, and indexing a missing key adds a null member,
  // so a chain of two creates both levels.
  v["a"]["b"] = Json(1);
  v["a"]["c"] = Json("x");
  v["z"] = Json::array();
  EXPECT_EQ(write_json(v), "{\"a\":{\"b\":1,\"c\":\"x\"},\"z\":[]}");
  EXPECT_EQ(v.find("a")->find("c")->as_string(), "x");
  EXPECT_EQ(v.find("missing"), nullptr);
  // find on a value that is not an object gives nullptr too, so callers need not check the kind
  // first.
  EXPECT_EQ(Json(3).find("a"), nullptr);
}

TEST(JsonDepth, CapRefusesDeepInputWithoutOverflow) {
  const std::string hostile(16 * 1024 * 1024, '[');
  auto r = parse_json(hostile);
  ASSERT_FALSE(r);
  // The default cap is 512 levels, so the 513th bracket is the one refused, and the remaining 16
  // MiB play no part in the answer.
  EXPECT_EQ(r.error(), "nesting too deep at line 1 column 513");

  const std::string objects = [] {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += "{\"a\":";
    return s;
  }();
  auto o = parse_json(objects);
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().rfind("nesting too deep", 0), 0u) << o.error();
}

TEST(JsonDepth, ValuesAtTheCapParseCompareCopyAndWrite) {
  struct Row {
    const char* label;
    std::size_t depth;
    std::size_t cap;
    bool accepted;
  };
  const Row rows[] = {
      {"at default cap", 512, 512, true},
      {"one past default cap", 513, 512, false},
      {"small cap", 3, 2, false},
      {"raised cap", 20000, 20000, true},
  };
  for (const Row& row : rows) {
    const std::string text = std::string(row.depth, '[') + std::string(row.depth, ']');
    auto r = parse_json(text, ParseOptions{.max_depth = row.cap});
    ASSERT_EQ(r.has_value(), row.accepted) << row.label;
    if (!r) continue;
    EXPECT_EQ(write_json(*r), text) << row.label;
    // A second parse gives a value built separately, so the comparison has to walk the full depth
    // of two distinct trees.
    auto again = parse_json(text, ParseOptions{.max_depth = row.cap});
    EXPECT_TRUE(*r == *again) << row.label;
    Json copy = *r;
    EXPECT_EQ(write_json(copy), text) << row.label << " (copy)";
    copy = *again;  // copy-assign over a deep value
    EXPECT_TRUE(copy == *r) << row.label << " (assigned)";
  }
}

TEST(JsonDepth, DeepValuesBuiltInCodeAreCopiedAndDestroyedWithoutRecursion) {
  Json root = Json::array();
  // tip points into a container owned by the level above. It stays valid because nothing more is
  // added to that container once tip has moved into it; a second push_back there could move the
  // elements.
  Json* tip = &root;
  for (int i = 0; i < 50000; ++i) {
    tip->as_array().push_back(Json::object());
    tip = &tip->as_array().back();
    tip->as_object().set("x", Json::array());
    tip = tip->as_object().find("x");
  }
  const std::string text = write_json(root);
  // Each round adds {"x":[ and ]}, 6 + 2 = 8 characters, and the outermost brackets add 2, giving
  // 400002. Each round also adds two levels, an object and an array.
  EXPECT_EQ(text.size(), 50000u * 8 + 2);
  EXPECT_TRUE(root == root);
  Json copy = root;
  EXPECT_EQ(write_json(copy), text);
  copy.as_array().front().as_object().set("y", Json(1));
  EXPECT_FALSE(copy == root) << "the copy is deep";
  root = Json();  // drops 100,000 levels: far more stack than a recursive drop could use
  EXPECT_TRUE(root.is_null());
}

TEST(JsonErrors, NameWhatAndWhere) {
  struct Row {
    const char* label;
    std::string text;
    std::string error;
  };
  // Columns count from 1, and input that ends too early is reported one past its last byte: "[1,"
  // gives column 4. Invalid UTF-8 is placed at the lead byte of the bad sequence, column 2, but
  // the lone surrogate at column 10, just past the closing quote. The NUL row needs its explicit
  // length to keep the bytes after the NUL.
  const Row rows[] = {
      {"empty", "", "expected value at line 1 column 1"},
      {"only white space", " \n ", "expected value at line 2 column 2"},
      {"bad literal", "[tru]", "expected value at line 1 column 5"},
      {"trailing garbage", "{} x", "trailing characters at line 1 column 4"},
      {"second value", "1 2", "trailing characters at line 1 column 3"},
      {"NUL after value", std::string("[1]\0x", 5), "trailing characters at line 1 column 4"},
      {"missing colon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"unterminated", "[1,", "unexpected end of input at line 1 column 4"},
      {"invalid UTF-8", "\"\xC3\x28\"", "invalid UTF-8 at line 1 column 2"},
      {"lone low surrogate", "[\"\\udc00\"]", "lone surrogate in \\u escape at line 1 column 10"},
  };
  for (const Row& row : rows) {
    auto r = parse_json(row.text);
    ASSERT_FALSE(r) << row.label;
    EXPECT_EQ(r.error(), row.error) << row.label;
  }
}

}  // namespace
}  // namespace velmora
