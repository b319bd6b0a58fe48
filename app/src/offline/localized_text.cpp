/*
 * Picks one display string from a JSON title, trying the locale's array position first and then
 * the first non-empty string.
 */
#include "app/src/offline/localized_text.hpp"

#include <array>

namespace velmora::offline {
namespace {

// The order in which the site lists the texts of a title.
constexpr std::array<std::string_view, 5> kTitleLocales = {"ja", "en", "zh-TW", "zh-CN", "ko"};

// For example, "zh-CN" gives 3; an unlisted locale gives 0, the same as "ja".
std::size_t title_index(std::string_view locale) {
  for (std::size_t i = 0; i < kTitleLocales.size(); ++i) {
    if (kTitleLocales[i] == locale) return i;
  }
  return 0;
}

const std::string* non_empty_string(const Json& value) {
  const std::string* text = value.if_string();
  return text != nullptr && !text->empty() ? text : nullptr;
}

}  // namespace

std::string localized_text(const Json& title, std::string_view locale) {
  if (const std::string* text = title.if_string()) return *text;
  const JsonArray* array = title.if_array();
  if (array == nullptr) return {};
  const std::size_t index = title_index(locale);
  // The array may be shorter than the locale list: for ["A", "B"] and "ko", index 4 is out of
  // range and the loop below returns "A".
  if (index < array->size()) {
    if (const std::string* text = non_empty_string((*array)[index])) return *text;
  }
  for (const Json& element : *array) {
    if (const std::string* text = non_empty_string(element)) return *text;
  }
  return {};
}

}  // namespace velmora::offline
