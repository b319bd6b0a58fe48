/*
 * Validates, repairs, splits and trims UTF-8. A shared decoder reads one code point at a time and
 * uses at least one byte even on ill-formed input, so the loops built on it always advance.
 * Validation skips that decoder and steps over ASCII in blocks, checking only multi-byte sequences
 * in detail.
 */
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

// One code point at `at` (which is inside `s`).
Decoded decode(std::string_view s, std::size_t at) noexcept {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t b0 = byte(at);
  if (b0 < 0x80) return {b0, 1, true};
  const Utf8Lead lead = utf8_lead(b0);
  if (lead.follow == 0) return {0, 1, false};
  // The lead byte's own bits: 5, 4 or 3 of them as one, two or three bytes follow.
  char32_t value = b0 & (0x3Fu >> lead.follow);
  // E2 82 AC goes 0x2, 0x82, 0x20AC. On failure `k` counts the bytes accepted so far: E2 82
  // followed by "A" gives length 2, and "A" is then decoded by itself.
  for (std::size_t k = 1; k <= lead.follow; ++k) {
    if (at + k >= s.size()) return {0, k, false};
    const std::uint8_t b = byte(at + k);
    const std::uint8_t low = k == 1 ? lead.low : 0x80, high = k == 1 ? lead.high : 0xBF;
    if (b < low || b > high) return {0, k, false};
    value = (value << 6) | (b & 0x3F);
  }
  return {value, std::size_t{lead.follow} + 1, true};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  for (std::size_t i = 0; i < size;) {
    // Most text is ASCII: step over sixteen, then eight such bytes at a time.
    if (size - i >= 16) {
      std::uint64_t words[2];
      // Copying avoids a misaligned read. Byte order does not matter, as the mask tests the top
      // bit of each byte alike.
      std::memcpy(words, data + i, sizeof words);
      if (((words[0] | words[1]) & kHigh) == 0) {
        i += 16;
        continue;
      }
    }
    if (size - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, data + i, sizeof word);
      if ((word & kHigh) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<std::uint8_t>(data[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = utf8_sequence_length(bytes.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // Only a first guess: one bad byte can grow into the three bytes of U+FFFD.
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
    // Ill-formed bytes are not white space, so they stay inside a piece.
    if (d.valid && is_unicode_white_space(d.value)) {
      // In a run of white space `start` already equals `i` from the second one on, so no empty
      // piece is added.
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
  // Scans forward, moving `end` past each code point that is not white space, so inner spaces
  // survive: "  a b " gives begin 2, end 5 and "a b". Text that is all white space leaves both at
  // its size and yields an empty view.
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    Decoded d = decode(text, i);
    i += d.length;
    if (!d.valid || !is_unicode_white_space(d.value)) end = i;
  }
  return text.substr(begin, end - begin);
}

}  // namespace velmora
