#include "base/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace velmora {
namespace {

struct Decoded {
  char32_t value;
  std::size_t length;  // bytes used; for an ill-formed sequence, its maximal subpart (>= 1)
  bool valid;
};

// One code point at `at` (which is inside `s`), by the well-formed byte sequences of
// Unicode's table 3-7.
Decoded decode(std::string_view s, std::size_t at) noexcept {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  std::uint8_t b0 = byte(at);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need;
  std::uint8_t lo = 0x80, hi = 0xBF;
  char32_t value;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0, 1, false};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (at + k >= s.size()) return {0, k, false};
    std::uint8_t b = byte(at + k);
    std::uint8_t low = k == 1 ? lo : 0x80, high = k == 1 ? hi : 0xBF;
    if (b < low || b > high) return {0, k, false};
    value = (value << 6) | (b & 0x3F);
  }
  return {value, need + 1, true};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
  for (std::size_t i = 0; i < bytes.size();) {
    // Most text is ASCII: step over eight such bytes at a time.
    if (bytes.size() - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if ((word & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
    }
    Decoded d = decode(bytes, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    Decoded d = decode(bytes, i);
    if (d.valid) {
      out.append(bytes.substr(i, d.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += d.length;
  }
  return out;
}

bool is_unicode_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    Decoded d = decode(text, i);
    if (d.valid && is_unicode_white_space(d.value)) {
      if (i > start) pieces.push_back(text.substr(start, i - start));
      start = i + d.length;
    }
    i += d.length;
  }
  if (text.size() > start) pieces.push_back(text.substr(start));
  return pieces;
}

std::string_view trim_white_space(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    Decoded d = decode(text, begin);
    if (!d.valid || !is_unicode_white_space(d.value)) break;
    begin += d.length;
  }
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    Decoded d = decode(text, i);
    i += d.length;
    if (!d.valid || !is_unicode_white_space(d.value)) end = i;
  }
  return text.substr(begin, end - begin);
}

}  // namespace velmora
