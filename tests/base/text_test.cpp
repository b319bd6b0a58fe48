#include "base/text.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace velmora {
namespace {

template <class T>
std::string outcome(const std::expected<T, ParseIntError>& parsed) {
  return parsed ? std::to_string(*parsed) : std::string(parse_int_error_to_string(parsed.error()));
}

constexpr const char* kEmpty = "cannot parse integer from empty string";
constexpr const char* kInvalid = "invalid digit found in string";
constexpr const char* kTooLarge = "number too large to fit in target type";
constexpr const char* kTooSmall = "number too small to fit in target type";

TEST(ParseU64, DigitsWithOneOptionalPlus) {
  struct Row {
    const char* text;
    std::string expected;
  };
  const Row rows[] = {
      {"0", "0"},
      {"+7", "7"},
      {"00012", "12"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", kTooLarge},
      {"99999999999999999999x", kTooLarge},
      {"", kEmpty},
      {"+", kInvalid},
      {"++1", kInvalid},
      {"-1", kInvalid},
      {"-0", kInvalid},
      {" 1", kInvalid},
      {"1 ", kInvalid},
      {"1_000", kInvalid},
      {"0x10", kInvalid},
      {"\xd9\xa1", kInvalid},  // ARABIC-INDIC DIGIT ONE
  };
  for (const auto& row : rows) EXPECT_EQ(outcome(parse_u64(row.text)), row.expected) << '"' << row.text << '"';
}

TEST(ParseI64, SignedRangeEdges) {
  struct Row {
    const char* text;
    std::string expected;
  };
  const Row rows[] = {
      {"-9223372036854775808", std::to_string(std::numeric_limits<std::int64_t>::min())},
      {"-9223372036854775809", kTooSmall},
      {"9223372036854775807", "9223372036854775807"},
      {"+9223372036854775808", kTooLarge},
      {"-0", "0"},
      {"-42", "-42"},
      {"-", kInvalid},
      {"+-1", kInvalid},
      {"", kEmpty},
  };
  for (const auto& row : rows) EXPECT_EQ(outcome(parse_i64(row.text)), row.expected) << '"' << row.text << '"';
}

TEST(JsonAsI64, IntegerNumbersOrTrimmedDecimalText) {
  struct Row {
    const char* label;
    Json value;
    std::optional<std::int64_t> expected;
  };
  const Row rows[] = {
      {"integer", Json::number("12"), 12},
      {"negative integer", Json::number("-3"), -3},
      {"fraction", Json::number("1.0"), std::nullopt},
      {"exponent", Json::number("1e2"), std::nullopt},
      {"out of range", Json::number("9223372036854775808"), std::nullopt},
      {"text with spaces", Json(" 42 "), 42},
      {"text with plus", Json("+5"), 5},
      {"text with minus and newline", Json("-7\n"), -7},
      {"text in no-break and ideographic spaces", Json("\xC2\xA0" "8\xE3\x80\x80"), 8},
      {"white space inside the digits", Json("1 2"), std::nullopt},
      {"sign apart from the digits", Json("- 3"), std::nullopt},
      {"decimal text", Json("4.2"), std::nullopt},
      {"hex text", Json("0x10"), std::nullopt},
      {"empty text", Json(""), std::nullopt},
      {"boolean", Json(true), std::nullopt},
      {"null", Json(), std::nullopt},
      {"array", Json::array(), std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(json_as_i64(row.value), row.expected) << row.label;
}

TEST(TextHelpers, TrimDigitsAndLowercase) {
  EXPECT_EQ(trim(" \t\r\n x y \f\v"), "x y");
  EXPECT_EQ(trim("   "), "");
  EXPECT_TRUE(is_ascii_digits("0123456789"));
  EXPECT_FALSE(is_ascii_digits(""));
  EXPECT_FALSE(is_ascii_digits("12a"));
  EXPECT_FALSE(is_ascii_digits("+1"));
  EXPECT_EQ(ascii_lower("Content-TYPE \xc3\x89"), "content-type \xc3\x89");
}

}  // namespace
}  // namespace velmora
