/*
 * Converts between bytes and Z85 text using one alphabet, from which the reverse table is built at
 * compile time, so the two directions cannot disagree. Both check the length first and then work
 * group by group; empty input gives empty output, and a bad group fails the whole decode with no
 * partial bytes.
 */
#include "framework/src/core/z85.hpp"

#include <array>
#include <cstdint>

namespace velmora::framework {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

constexpr std::array<int, 256> decode_table() {
  std::array<int, 256> table{};
  for (auto& entry : table) entry = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  return table;
}
constexpr auto kDecode = decode_table();

}  // namespace

Result<std::string> z85_encode(ByteView bytes) {
  if (bytes.size() % 4 != 0) return fail("z85_length");
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char group[5];
    // Remainders come lowest digit first, so the group fills from the back: bytes 0, 0, 1, 0 make
    // 256 = 3 * 85 + 1, written "00031".
    for (int digit = 4; digit >= 0; --digit) {
      group[digit] = kAlphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

Result<Bytes> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) return fail("z85_length");
  Bytes out;
  out.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    // Five digits reach 85^5 - 1 = 4437053124, which would wrap in 32 bits and slip past the range
    // check.
    std::uint64_t value = 0;
    for (std::size_t j = 0; j < 5; ++j) {
      int digit = kDecode[static_cast<unsigned char>(text[i + j])];
      if (digit < 0) return fail("z85_char");
      value = value * 85 + static_cast<std::uint64_t>(digit);
    }
    if (value > 0xFFFFFFFFu) return fail("z85_range");
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  return out;
}

}  // namespace velmora::framework
