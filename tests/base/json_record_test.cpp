/*
 * Tests reading a fixed list of fields from a JSON value that is either an object with named
 * members or an array in field order. Text goes through parse_ok into a Json value, read_sample
 * opens a JsonRecord on it and reads the fields by index, and the outcome is flattened into one
 * string. Because that string is either the fields or the error, one table can hold successes and
 * failures side by side. Error texts are matched exactly, so rewording a message means changing
 * the rows too.
 */
#include "base/json_record.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

// A record shaped like the stored episode: id and title required, the rest optional.
constexpr std::string_view kFields[] = {"id", "title", "bytes", "thumbnail", "done"};
// The values are indexes into kFields, and the array form follows the same order. A new field must
// be put at the same position in both lists, or reads will silently use the wrong name and slot.
enum Field : std::size_t { kId, kTitle, kBytes, kThumbnail, kDone };

Json parse_ok(std::string_view text) {
  auto parsed = parse_json(text);
  // The expectation does not stop the test. On bad text a default Json is returned, so the caller
  // can go on and the failure is reported with the text that caused it.
  EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
  return parsed ? std::move(*parsed) : Json();
}

// Reads the sample record the way a reader of it would; the first failure is the result.
Result<std::string> read_sample(const Json& value, std::size_t min_array_length = 0) {
  auto r = JsonRecord::open(value, kFields, "Episode", min_array_length);
  if (!r) return fail(r.error());
  auto id = r->string(kId);
  if (!id) return fail(id.error());
  auto title = r->string(kTitle);
  if (!title) return fail(title.error());
  // Two layers: the result fails when the value has the wrong type, and the optional inside is
  // empty when the field is absent or null. That is why the number is reached through **bytes
  // below.
  auto bytes = r->optional_u64(kBytes);
  if (!bytes) return fail(bytes.error());
  auto thumbnail = r->optional_string(kThumbnail);
  if (!thumbnail) return fail(thumbnail.error());
  bool done = false;
  // The boolean is read only when the field is present, so an absent one counts as false and
  // prints as "open".
  if (r->has(kDone)) {
    auto b = r->boolean(kDone);
    if (!b) return fail(b.error());
    done = *b;
  }
  // Five fields in object form come out as "e1|T|5|u|done|object". A dash stands for both absent
  // and null, so the rows do not tell those two apart.
  return *id + "|" + *title + "|" + (bytes->has_value() ? std::to_string(**bytes) : "-") + "|" +
         thumbnail->value_or("-") + "|" + (done ? "done" : "open") +
         (r->is_array_form() ? "|array" : "|object");
}

TEST(JsonRecord, ReadsObjectAndArrayForms) {
  struct Row {
    const char* label;
    const char* text;
    std::string expected;  // the read fields, or the error text
  };
  // An array that ends before a required field fails with its length, not with a missing field,
  // and the message gives the full field count of 5. For bytes, 1e3 is refused although its value
  // is a whole number. Repeats are an error only for listed fields; unknown keys may occur twice.
  const Row rows[] = {
      {"object, declaration order", R"({"id":"e1","title":"T","bytes":5,"thumbnail":"u","done":true})",
       "e1|T|5|u|done|object"},
      {"object, any order", R"({"done":false,"thumbnail":"u","title":"T","id":"e1"})", "e1|T|-|u|open|object"},
      {"object, optional null", R"({"id":"e1","title":"T","bytes":null,"thumbnail":null})",
       "e1|T|-|-|open|object"},
      {"object, unknown keys skipped whatever their value",
       R"({"x":{"deep":[1,{"id":0}]},"id":"e1","title":"T","y":null})", "e1|T|-|-|open|object"},
      {"object, repeated unknown key is fine", R"({"x":1,"id":"e1","x":2,"title":"T"})",
       "e1|T|-|-|open|object"},
      {"object, repeated field", R"({"id":"e1","title":"T","id":"e2"})", "duplicate field `id`"},
      {"object, repeated optional field", R"({"id":"e1","title":"T","bytes":1,"bytes":1})",
       "duplicate field `bytes`"},
      {"object, missing required", R"({"title":"T"})", "missing field `id`"},
      {"object, keys compared exactly", R"({"ID":"e1","title":"T"})", "missing field `id`"},
      {"array, all fields", R"(["e1","T",7,"u",true])", "e1|T|7|u|done|array"},
      {"array, null for none", R"(["e1","T",null,null,false])", "e1|T|-|-|open|array"},
      {"array, shorter leaves optional fields absent", R"(["e1","T"])", "e1|T|-|-|open|array"},
      {"array, ends before a required field", R"(["e1"])",
       "invalid length 1, expected struct Episode with 5 elements"},
      {"array, empty", "[]", "invalid length 0, expected struct Episode with 5 elements"},
      {"array, one too many", R"(["e1","T",7,"u",true,0])",
       "invalid length 6, expected struct Episode with 5 elements"},
      {"neither object nor array: string", R"("e1")", "invalid type: string, expected struct Episode"},
      {"neither object nor array: null", "null", "invalid type: null, expected struct Episode"},
      {"neither object nor array: number", "5", "invalid type: number, expected struct Episode"},
      {"wrong type: number for text", R"({"id":1,"title":"T"})",
       "invalid type: number, expected a string for field `id`"},
      {"wrong type: null for required text", R"({"id":null,"title":"T"})",
       "invalid type: null, expected a string for field `id`"},
      {"wrong type: map for optional text", R"({"id":"e","title":"T","thumbnail":{}})",
       "invalid type: map, expected a string for field `thumbnail`"},
      {"wrong type: negative u64", R"({"id":"e","title":"T","bytes":-1})",
       "invalid type: number, expected u64 for field `bytes`"},
      {"wrong type: fraction for u64", R"({"id":"e","title":"T","bytes":1.5})",
       "invalid type: number, expected u64 for field `bytes`"},
      {"wrong type: exponent for u64", R"({"id":"e","title":"T","bytes":1e3})",
       "invalid type: number, expected u64 for field `bytes`"},
      {"wrong type: string for u64", R"({"id":"e","title":"T","bytes":"5"})",
       "invalid type: string, expected u64 for field `bytes`"},
      {"wrong type: array for boolean", R"(["e","T",null,null,[]])",
       "invalid type: array, expected a boolean for field `done`"},
  };
  for (const Row& row : rows) {
    // The parsed value is a temporary that is gone after this statement. That is fine because
    // read_sample returns its own string and keeps nothing that points into the value.
    auto got = read_sample(parse_ok(row.text));
    EXPECT_EQ(got ? *got : got.error(), row.expected) << row.label;
  }
}

TEST(JsonRecord, MinimumArrayLengthRefusesShortArrays) {
  struct Row {
    const char* label;
    const char* text;
    std::string expected;
  };
  // With a minimum of 4, four elements pass and only "done" is left absent. Three fail although
  // both required fields are there, and the message still names 5, not the minimum.
  const Row rows[] = {
      {"at the minimum", R"(["e1","T",1,"u"])", "e1|T|1|u|open|array"},
      {"one short", R"(["e1","T",1])", "invalid length 3, expected struct Episode with 5 elements"},
      {"object form unaffected", R"({"id":"e1","title":"T"})", "e1|T|-|-|open|object"},
  };
  for (const Row& row : rows) {
    auto got = read_sample(parse_ok(row.text), 4);
    EXPECT_EQ(got ? *got : got.error(), row.expected) << row.label;
  }
}

TEST(JsonRecord, FieldAccessAndNames) {
  // The value has a name because the record points into it and must not outlive it. The number is
  // 2^64 - 1, the largest u64, which is also too large for an i64; both reads are checked below.
  const Json value = parse_ok(R"({"id":"e1","title":["ja","en"],"bytes":18446744073709551615})");
  auto r = JsonRecord::open(value, kFields, "struct Episode");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get(kTitle), value.find("title")) << "fields point into the value, no copy";
  EXPECT_FALSE(r->has(kDone));
  EXPECT_EQ(r->u64(kBytes), 18446744073709551615u);
  EXPECT_EQ(r->i64(kBytes).error(), "invalid type: number, expected i64 for field `bytes`");
  EXPECT_EQ(r->required(kDone).error(), "missing field `done`");

  // Opening on a temporary is fine here since only the error text is used. The name passed in
  // already starts with "struct", and the message must not repeat the word.
  auto wrong = JsonRecord::open(Json(true), kFields, "struct Episode");
  EXPECT_EQ(wrong.error(), "invalid type: boolean, expected struct Episode") << "no doubled prefix";

  const char* names[][2] = {{"null", "null"},    {"true", "boolean"}, {"1.5", "number"},
                            {"\"\"", "string"}, {"[]", "array"},     {"{}", "map"}};
  for (const auto& [text, name] : names) EXPECT_EQ(json_kind_name(parse_ok(text)), name) << text;
}

}  // namespace
}  // namespace velmora
