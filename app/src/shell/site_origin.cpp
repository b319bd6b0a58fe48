#include "app/src/shell/site_origin.hpp"

#include <system_error>

#include "app/src/pages/site_origins.hpp"
#include "base/files.hpp"

namespace velmora::shell {
namespace {

// Decodes one UTF-8 sequence at `at`; none for a malformed one.
std::optional<char32_t> decode_at(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return std::nullopt;
  char32_t point = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    point = (point << 6) | (byte(at + i) & 0x3F);
  }
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < kMinimum[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return std::nullopt;
  at += length;
  return point;
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The text without white space at either end; none when it is not valid UTF-8.
std::optional<std::string_view> trim_unicode(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t start = at;
    auto point = decode_at(text, at);
    if (!point) return std::nullopt;
    if (!is_white_space(*point)) {
      if (begin == text.size()) begin = start;
      end = at;
    }
  }
  if (begin == text.size()) return std::string_view();
  return text.substr(begin, end - begin);
}

bool is_site_origin(std::string_view origin) {
  for (std::string_view entry : SITE_ORIGINS) {
    if (origin == entry) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> remembered_origin(const std::filesystem::path& data_dir) {
  auto bytes = read_file(data_dir / kSiteOriginFile);
  if (!bytes) return std::nullopt;
  auto trimmed = trim_unicode(*bytes);
  if (!trimmed || !is_site_origin(*trimmed)) return std::nullopt;
  return std::string(*trimmed);
}

bool choose_origin(const std::filesystem::path& data_dir, std::string_view origin) {
  if (!is_site_origin(origin)) return false;
  std::error_code ignored;
  std::filesystem::create_directories(data_dir, ignored);
  // Replaced whole, so a crash mid-write never leaves half an origin behind.
  return write_file_atomic(data_dir / kSiteOriginFile, origin).has_value();
}

Json origins_json() {
  JsonArray origins;
  for (std::string_view entry : SITE_ORIGINS) origins.emplace_back(entry);
  return Json(std::move(origins));
}

}  // namespace velmora::shell
