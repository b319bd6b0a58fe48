#pragma once
// UTF-8 checks and the Unicode white-space rules that protocol heads and settings values are
// split and trimmed by.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

/// What a lead byte from 0x80 up asks of the bytes after it (Unicode's table 3-7): `follow`
/// continuation bytes, the first of them in [`low`, `high`], the others in [0x80, 0xBF];
/// `follow` is 0 for a byte that cannot start a sequence.
struct Utf8Lead {
  std::uint8_t follow;
  std::uint8_t low;
  std::uint8_t high;
};

constexpr Utf8Lead utf8_lead(std::uint8_t lead) noexcept {
  if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x80, 0xBF};
  if (lead >= 0xE0 && lead <= 0xEF) {
    return {2, static_cast<std::uint8_t>(lead == 0xE0 ? 0xA0 : 0x80),
            static_cast<std::uint8_t>(lead == 0xED ? 0x9F : 0xBF)};
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return {3, static_cast<std::uint8_t>(lead == 0xF0 ? 0x90 : 0x80),
            static_cast<std::uint8_t>(lead == 0xF4 ? 0x8F : 0xBF)};
  }
  return {0, 0, 0};
}

/// The length (2 to 4) of the well-formed sequence at the start of `bytes`, whose first byte
/// is from 0x80 up; 0 when the sequence there is ill-formed or cut off by the end of `bytes`.
/// Inline for the loops that step over ASCII a word at a time and meet a sequence now and then.
constexpr std::size_t utf8_sequence_length(std::string_view bytes) noexcept {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const Utf8Lead lead = utf8_lead(byte(0));
  if (lead.follow == 0 || bytes.size() <= lead.follow) return 0;
  if (byte(1) < lead.low || byte(1) > lead.high) return 0;
  for (std::size_t k = 2; k <= lead.follow; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
  }
  return std::size_t{lead.follow} + 1;
}

/// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values above
/// U+10FFFF).
bool is_valid_utf8(std::string_view bytes) noexcept;

/// `bytes` as UTF-8 with every ill-formed sequence replaced by U+FFFD, one replacement per
/// maximal ill-formed subpart (the rule of the Unicode standard, section 3.9).
std::string utf8_lossy(std::string_view bytes);

/// True for the code points of the Unicode White_Space property.
bool is_unicode_white_space(char32_t c) noexcept;

/// The pieces of valid UTF-8 `text` between runs of Unicode white space; empty pieces are
/// skipped. The views point into `text`.
std::vector<std::string_view> split_white_space(std::string_view text);

/// `text` (valid UTF-8) without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text) noexcept;

}  // namespace velmora
