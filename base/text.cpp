/*
 * Parses decimal integers and does small byte-level work on text: trimming, splitting, hexadecimal
 * digits and ASCII case. Both integer parsers strip at most one sign and hand the rest to one
 * digit loop, which gets the largest magnitude allowed and stops at the first problem. The JSON
 * reader builds on the signed parser and reduces its errors to an empty optional. Trimming and
 * splitting return views into the caller's text, which must outlive them.
 */
#include "base/text.hpp"

#include <limits>

#include "base/utf8.hpp"

namespace velmora {
namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Compares bytes directly, so the answer does not depend on the locale, and bytes from 0x80 up
// never count as space.
bool is_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

/// Digits after the sign, scanned left to right: the first problem met decides the error,
/// so "99999999999999999999x" overflows before it reaches the bad digit.
template <bool Negative>
std::expected<std::uint64_t, ParseIntError> accumulate(std::string_view digits, std::uint64_t limit) noexcept {
  // A lone "+" or "-" ends here, so it is an invalid digit rather than empty text.
  if (digits.empty()) return std::unexpected(ParseIntError::invalid_digit);
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (!is_digit(c)) return std::unexpected(ParseIntError::invalid_digit);
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the product cannot wrap. With limit 9223372036854775807 and
    // value 922337203685477580, digit 7 gives the bound 922337203685477580 and passes; digit 8
    // gives 922337203685477579 and overflows.
    if (value > (limit - digit) / 10) {
      return std::unexpected(Negative ? ParseIntError::neg_overflow : ParseIntError::pos_overflow);
    }
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::expected<std::uint64_t, ParseIntError> parse_u64(std::string_view text) noexcept {
  if (text.empty()) return std::unexpected(ParseIntError::empty);
  // A '-' is not stripped, so "-5" fails as an invalid digit.
  if (text.front() == '+') text.remove_prefix(1);
  return accumulate<false>(text, std::numeric_limits<std::uint64_t>::max());
}

std::expected<std::int64_t, ParseIntError> parse_i64(std::string_view text) noexcept {
  if (text.empty()) return std::unexpected(ParseIntError::empty);
  const bool negative = text.front() == '-';
  if (negative || text.front() == '+') text.remove_prefix(1);
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    const auto magnitude = accumulate<true>(text, kMax + 1);
    if (!magnitude) return std::unexpected(magnitude.error());
    // kMax + 1 is the magnitude of the minimum, which has no positive counterpart.
    return *magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                  : -static_cast<std::int64_t>(*magnitude);
  }
  const auto magnitude = accumulate<false>(text, kMax);
  if (!magnitude) return std::unexpected(magnitude.error());
  return static_cast<std::int64_t>(*magnitude);
}

std::string_view parse_int_error_to_string(ParseIntError error) noexcept {
  switch (error) {
    case ParseIntError::empty:
      return "cannot parse integer from empty string";
    case ParseIntError::invalid_digit:
      return "invalid digit found in string";
    case ParseIntError::pos_overflow:
      return "number too large to fit in target type";
    case ParseIntError::neg_overflow:
      return "number too small to fit in target type";
  }
  // Reached only by a value outside the enumeration, since each enumerator returns above.
  return "invalid digit found in string";
}

std::optional<std::int64_t> json_as_i64(const Json& value) noexcept {
  if (value.is_number()) return value.if_i64();
  if (const std::string* text = value.if_string()) {
    // Save documents are Unicode text: a no-break or ideographic space around the digits is
    // white space as much as an ASCII one.
    const auto parsed = parse_i64(trim_white_space(*text));
    if (parsed) return *parsed;
  }
  return std::nullopt;
}

std::string_view trim(std::string_view text) noexcept {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> split_text(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const auto at = text.find(separator);
    // Without a further separator `at` is npos and this takes all that is left. "a,,b" gives "a",
    // "" and "b"; empty text gives one empty piece, so callers may use back() unchecked.
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

int hex_digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_ascii_digits(std::string_view text) noexcept {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace velmora
