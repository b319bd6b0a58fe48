#pragma once
// Small text helpers shared by every subsystem.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace velmora {

enum class ParseIntError { empty, invalid_digit, pos_overflow, neg_overflow };

/// Decimal digits with one optional leading '+'; empty text, any other character and values
/// above 18446744073709551615 are errors.
std::expected<std::uint64_t, ParseIntError> parse_u64(std::string_view text) noexcept;
/// Decimal digits with one optional leading '+' or '-'.
std::expected<std::int64_t, ParseIntError> parse_i64(std::string_view text) noexcept;

/// "cannot parse integer from empty string", "invalid digit found in string",
/// "number too large to fit in target type" (and "number too small to fit in target type").
std::string_view parse_int_error_to_string(ParseIntError error) noexcept;

/// A JSON integer in the i64 range, or a string that, with surrounding Unicode white space
/// trimmed, is a decimal integer with an optional sign.
std::optional<std::int64_t> json_as_i64(const Json& value) noexcept;

/// Without ASCII white space (space, \t, \n, \r, \f, \v) at either end.
std::string_view trim(std::string_view text) noexcept;
/// The value of one hexadecimal digit of either case (0 to 15), or -1 for any other byte.
int hex_digit_value(char c) noexcept;
/// True when `text` is non-empty and every character is 0-9.
bool is_ascii_digits(std::string_view text) noexcept;
/// The pieces of `text` between the separators, empty ones included: n separators give
/// n + 1 pieces. The views point into `text`.
std::vector<std::string_view> split_text(std::string_view text, char separator);
/// A copy with A-Z turned to a-z; other bytes unchanged.
std::string ascii_lower(std::string_view text);

}  // namespace velmora
