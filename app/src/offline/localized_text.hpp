#pragma once
// Display text of a stored title value for a locale.
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace velmora::offline {

/// A string gives itself (also when empty). An array gives its element at the locale's
/// position in "ja", "en", "zh-TW", "zh-CN", "ko" (an unknown locale counts as "ja") when
/// that element is a non-empty string, else its first non-empty string element, else "".
/// Any other value gives "".
std::string localized_text(const Json& title, std::string_view locale);

}  // namespace velmora::offline
