// Accept/reject tables in the manner of the JSONTestSuite: y_ rows must parse, n_ rows must
// fail, i_ rows are ones where JSON leaves the choice to the parser and we state ours.
#include <gtest/gtest.h>

#include <string>

#include "base/json.hpp"

namespace velmora {
namespace {

// One table row. The label only names the row in a failure message; the text is a std::string
// because some documents contain NUL bytes.
struct Case {
  const char* label;
  std::string text;
};

// Builds a document from raw byte values, zero included. A plain literal turned into a std::string
// stops at its first NUL: the row for a trailing NUL byte, '[', '1', ']', 0, would shrink to the
// valid text [1] and would no longer test a refusal.
std::string bytes(std::initializer_list<unsigned char> list) { return std::string(list.begin(), list.end()); }

// Checks acceptance only, not the value that comes out. Several rows pin down leniency that is
// easy to lose: repeated keys are accepted under the default options, a document may be a bare
// scalar, the 39-digit integer passes although it fits no 64-bit type, and 1.5e-999999999 passes
// although it is far below the smallest double.
TEST(JsonConformance, AcceptsValidDocuments) {
  const Case rows[] = {
      {"y_array_arraysWithSpaces", "[[]   ]"},
      {"y_array_empty", "[]"},
      {"y_array_empty-string", "[\"\"]"},
      {"y_array_false", "[false]"},
      {"y_array_heterogeneous", "[null, 1, \"1\", {}]"},
      {"y_array_null", "[null]"},
      {"y_array_with_leading_space", " [1]"},
      {"y_array_with_trailing_space", "[2] "},
      {"y_array_with_several_null", "[1,null,null,null,2]"},
      {"y_number_0e+1", "[0e+1]"},
      {"y_number_0e1", "[0e1]"},
      {"y_number_negative_zero", "[-0]"},
      {"y_number_minus_zero_fraction", "[-0.0]"},
      {"y_number_real_capital_e_neg_exp", "[1E-2]"},
      {"y_number_real_capital_e_pos_exp", "[1E+2]"},
      {"y_number_real_fraction_exponent", "[123.456e78]"},
      {"y_number_simple_real", "[123.456789]"},
      {"y_number_after_space", "[ 4]"},
      {"y_number_double_close_to_zero", "[-0.000000000000000000000000000000000000000000000000000000000000000000000000000001]"},
      {"y_number_huge_int", "[123456789012345678901234567890123456789]"},
      {"y_number_very_small_exp", "[1.5e-999999999]"},
      {"y_object_basic", "{\"asd\":\"sdf\"}"},
      {"y_object_duplicated_key", "{\"a\":\"b\",\"a\":\"c\"}"},
      {"y_object_duplicated_key_and_value", "{\"a\":\"b\",\"a\":\"b\"}"},
      {"y_object_empty", "{}"},
      {"y_object_empty_key", "{\"\":0}"},
      {"y_object_escaped_null_in_key", "{\"foo\\u0000bar\": 42}"},
      {"y_object_long_strings", "{\"x\":[{\"id\": \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"}], \"id\": \"xxx\"}"},
      {"y_object_with_newlines", "{\n\"a\": \"b\"\n}"},
      {"y_string_1_2_3_bytes_UTF-8_sequences", "[\"\\u0060\\u012a\\u12AB\"]"},
      {"y_string_accepted_surrogate_pair", "[\"\\uD801\\udc37\"]"},
      {"y_string_allowed_escapes", "[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]"},
      {"y_string_backslash_and_u_escaped_zero", "[\"\\\\u0000\"]"},
      {"y_string_comments", "[\"a/*b*/c/*d//e\"]"},
      {"y_string_escaped_control_character", "[\"\\u0012\"]"},
      {"y_string_in_array_with_leading_space", "[ \"asd\"]"},
      {"y_string_last_surrogates_1_and_2", "[\"\\uDBFF\\uDFFF\"]"},
      {"y_string_nonCharacterInUTF-8_U+FFFF", "[\"\xEF\xBF\xBF\"]"},
      {"y_string_null_escape", "[\"\\u0000\"]"},
      {"y_string_pi", "[\"\xCF\x80\"]"},
      {"y_string_space", "\" \""},
      {"y_string_u+2028_line_sep", "[\"\xE2\x80\xA8\"]"},
      {"y_string_unicode_U+10FFFE_nonchar", "[\"\\uDBFF\\uDFFE\"]"},
      {"y_string_utf8", "[\"\xE2\x82\xAC\xF0\x9D\x84\x9E\"]"},
      {"y_string_with_del_character", "[\"a\x7f" "a\"]"},
      {"y_structure_lonely_false", "false"},
      {"y_structure_lonely_int", "42"},
      {"y_structure_lonely_negative_real", "-0.1"},
      {"y_structure_lonely_null", "null"},
      {"y_structure_lonely_string", "\"asd\""},
      {"y_structure_trailing_newline", "[\"a\"]\n"},
      {"y_structure_true_in_array", "[true]"},
      {"y_structure_whitespace_array", " [] "},
      {"y_structure_whitespace_all_four", "\t\r\n [1] \t\r\n"},
  };
  // EXPECT and not ASSERT is used in the loop, so one failing row does not hide the rows after it.
  for (const Case& row : rows) {
    auto r = parse_json(row.text);
    EXPECT_TRUE(r.has_value()) << row.label << ": " << (r ? "" : r.error());
  }
}

// Most rows are a small slip away from a valid document, so each refusal rests on one rule. White
// space is the four characters of the last row in the accept table and nothing else: a form feed,
// U+2060 and a byte order mark are all refused. After the first complete value only white space
// may follow, so [1]x, [][] and a trailing comment fail as well.
TEST(JsonConformance, RefusesInvalidDocuments) {
  // In the rows ending in a backslash and a quote, the escape consumes the quote, so the string
  // never closes. The n_utf8 rows each break one encoding rule: C0 80 and E0 80 AF are overlong
  // forms of NUL and "/", ED A0 80 encodes the surrogate U+D800, F4 90 80 80 would be U+110000,
  // one past the last code point, E2 82 lacks its third byte, and 80 or E9 cannot stand alone.
  const Case rows[] = {
      {"n_array_1_true_without_comma", "[1 true]"},
      {"n_array_colon_instead_of_comma", "[\"\": 1]"},
      {"n_array_comma_after_close", "[\"\"],"},
      {"n_array_double_comma", "[1,,2]"},
      {"n_array_extra_close", "[\"x\"]]"},
      {"n_array_extra_comma", "[\"\",]"},
      {"n_array_incomplete", "[\"x\""},
      {"n_array_inner_array_no_comma", "[3[4]]"},
      {"n_array_just_comma", "[,]"},
      {"n_array_just_minus", "[-]"},
      {"n_array_missing_value", "[   , \"\"]"},
      {"n_array_unclosed", "[\"\""},
      {"n_array_unclosed_with_new_lines", "[1,\n1\n,1"},
      {"n_incomplete_false", "[fals]"},
      {"n_incomplete_null", "[nul]"},
      {"n_number_++", "[++1234]"},
      {"n_number_+1", "[+1]"},
      {"n_number_-01", "[-01]"},
      {"n_number_-1.0.", "[-1.0.]"},
      {"n_number_.-1", "[.-1]"},
      {"n_number_.2e-3", "[.2e-3]"},
      {"n_number_0.e1", "[0.e1]"},
      {"n_number_1.0e", "[1.0e]"},
      {"n_number_1.0e+", "[1.0e+]"},
      {"n_number_1_000", "[1 000.0]"},
      {"n_number_2.e3", "[2.e3]"},
      {"n_number_Inf", "[Inf]"},
      {"n_number_NaN", "[NaN]"},
      {"n_number_hex_1_digit", "[0x1]"},
      {"n_number_leading_zero", "[012]"},
      {"n_number_minus_infinity", "[-Infinity]"},
      {"n_number_neg_with_garbage_at_end", "[-1x]"},
      {"n_number_real_without_fractional_part", "[1.]"},
      {"n_number_starting_with_dot", "[.123]"},
      {"n_number_with_leading_zero", "[012]"},
      {"n_object_bad_value", "[\"x\", truth]"},
      {"n_object_comma_instead_of_colon", "{\"x\", null}"},
      {"n_object_double_colon", "{\"x\"::\"b\"}"},
      {"n_object_missing_colon", "{\"a\" b}"},
      {"n_object_missing_key", "{:\"b\"}"},
      {"n_object_missing_value", "{\"a\":"},
      {"n_object_no-colon", "{\"a\""},
      {"n_object_non_string_key", "{1:1}"},
      {"n_object_single_quote", "{'a':0}"},
      {"n_object_trailing_comma", "{\"id\":0,}"},
      {"n_object_trailing_comment", "{\"a\":\"b\"}/**/"},
      {"n_object_unquoted_key", "{a: \"b\"}"},
      {"n_object_with_trailing_garbage", "{\"a\": true} \"x\""},
      {"n_single_space", " "},
      {"n_string_1_surrogate_then_escape", "[\"\\uD800\\\"]"},
      {"n_string_1_surrogate_then_escape_u1", "[\"\\uD800\\u1\"]"},
      {"n_string_escape_x", "[\"\\x00\"]"},
      {"n_string_escaped_backslash_bad", "[\"\\\\\\\"]"},
      {"n_string_escaped_emoji", "[\"\\\xF0\x9F\x8C\x80\"]"},
      {"n_string_incomplete_escape", "[\"\\\"]"},
      {"n_string_invalid_utf8_after_escape", "[\"\\\xE5\"]"},
      {"n_string_invalid-utf-8-in-escape", "[\"\\u\xE5\"]"},
      {"n_string_no_quotes_with_bad_escape", "[\\n]"},
      {"n_string_single_quote", "['single quote']"},
      {"n_string_unescaped_newline", "[\"new\nline\"]"},
      {"n_string_unescaped_tab", "[\"\t\"]"},
      {"n_string_unescaped_ctrl_char", bytes({'[', '"', 'a', 0x00, 'a', '"', ']'})},
      {"n_string_start_escape_unclosed", "[\"\\"},
      {"n_structure_angle_bracket_null", "[<null>]"},
      {"n_structure_array_trailing_garbage", "[1]x"},
      {"n_structure_array_with_extra_array_close", "[1]]"},
      {"n_structure_capitalized_True", "[True]"},
      {"n_structure_close_unopened_array", "1]"},
      {"n_structure_double_array", "[][]"},
      {"n_structure_end_array", "]"},
      {"n_structure_no_data", ""},
      {"n_structure_null-byte-outside-string", bytes({'[', 0x00, ']'})},
      {"n_structure_number_with_trailing_garbage", "2@"},
      {"n_structure_object_followed_by_closing_object", "{}}"},
      {"n_structure_trailing_#", "{\"a\":\"b\"}#{}"},
      {"n_structure_trailing_null_byte", bytes({'[', '1', ']', 0x00})},
      {"n_structure_unclosed_array", "[1"},
      {"n_structure_unclosed_object", "{\"asd\":\"asd\""},
      {"n_structure_UTF8_BOM_no_data", "\xEF\xBB\xBF"},
      {"n_structure_whitespace_formfeed", "[\f]"},
      {"n_structure_whitespace_U+2060_word_joiner", "[\xE2\x81\xA0]"},
      {"n_utf8_invalid_continuation", "[\"\x80\"]"},
      {"n_utf8_overlong_nul", "[\"\xC0\x80\"]"},
      {"n_utf8_overlong_slash", "[\"\xE0\x80\xAF\"]"},
      {"n_utf8_raw_surrogate", "[\"\xED\xA0\x80\"]"},
      {"n_utf8_past_max", "[\"\xF4\x90\x80\x80\"]"},
      {"n_utf8_truncated", "[\"\xE2\x82\"]"},
      {"n_utf8_latin1", "[\"\xE9\"]"},
  };
  for (const Case& row : rows) {
    auto r = parse_json(row.text);
    // A refused row needs no particular error text here; any failure counts.
    EXPECT_FALSE(r.has_value()) << row.label << " was accepted";
  }
}

// Pins the policy for input that the JSON grammar does not settle. A change in these results is a
// change of behavior for callers, even though either answer would be valid JSON parsing.
TEST(JsonConformance, ImplementationDefinedChoices) {
  // Unlike Case, a row carries its expected verdict, because this table mixes accepted and refused
  // documents.
  struct Row {
    const char* label;
    std::string text;
    bool accepted;
  };
  const Row rows[] = {
      // Half a surrogate pair cannot become UTF-8; we refuse it rather than hold a
      // string that our own writer would turn into an unreadable file.
      {"i_string_lone_second_surrogate", "[\"\\uDFAA\"]", false},
      {"i_string_1st_surrogate_but_2nd_missing", "[\"\\uDADA\"]", false},
      {"i_string_incomplete_surrogate_pair", "[\"\\uDd1ea\"]", false},
      {"i_string_inverted_surrogates", "[\"\\uDc00\\ud800\"]", false},
      {"i_string_UTF-8_invalid_sequence", "[\"\xE6\x97\xA5\xD1\x88\xFA\"]", false},
      {"i_structure_UTF-8_BOM_empty_object", "\xEF\xBB\xBF{}", false},
      // Numbers are kept as text, but a magnitude beyond any double is refused by the
      // reader; tiny magnitudes are fine.
      {"i_number_huge_exp", "[0.4e00669999999999999999999999999999999999999999999999]", false},
      {"i_number_double_huge_neg_exp", "[123.456e-789]", true},
      {"i_number_neg_int_huge_exp", "[-1e+9999]", false},
      {"i_number_very_big_negative_int", "[-237462374673276894279832749832423479823246327846]", true},
  };
  for (const Row& row : rows) {
    // Comparing the flag with the verdict catches both directions: a refused row that starts to
    // pass and an accepted row that starts to fail.
    EXPECT_EQ(parse_json(row.text).has_value(), row.accepted) << row.label;
  }
}

}  // namespace
}  // namespace velmora
