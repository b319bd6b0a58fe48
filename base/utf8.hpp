#pragma once
// UTF-8 checks and the Unicode white-space rules that protocol heads and settings values are
// split and trimmed by.
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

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
