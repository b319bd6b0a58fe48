#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace velmora {
namespace {

// Unicode's table 3-7 as written there: the ranges each byte of a well-formed sequence may take.
std::size_t table_length(const std::uint8_t* b, std::size_t size) {
  auto in = [](std::uint8_t byte, int low, int high) { return byte >= low && byte <= high; };
  auto cont = [&](std::size_t i) { return i < size && in(b[i], 0x80, 0xBF); };
  if (size >= 2 && in(b[0], 0xC2, 0xDF) && cont(1)) return 2;
  if (size >= 3 && b[0] == 0xE0 && in(b[1], 0xA0, 0xBF) && cont(2)) return 3;
  if (size >= 3 && (in(b[0], 0xE1, 0xEC) || in(b[0], 0xEE, 0xEF)) && cont(1) && cont(2)) return 3;
  if (size >= 3 && b[0] == 0xED && in(b[1], 0x80, 0x9F) && cont(2)) return 3;
  if (size >= 4 && b[0] == 0xF0 && in(b[1], 0x90, 0xBF) && cont(2) && cont(3)) return 4;
  if (size >= 4 && in(b[0], 0xF1, 0xF3) && cont(1) && cont(2) && cont(3)) return 4;
  if (size >= 4 && b[0] == 0xF4 && in(b[1], 0x80, 0x8F) && cont(2) && cont(3)) return 4;
  return 0;
}

TEST(Utf8, SequenceLengthFollowsTheTableForEveryLeadAndSecondByte) {
  // Later bytes: the edges of the continuation range and a byte on either side of it.
  const std::uint8_t later[] = {0x7F, 0x80, 0xBF, 0xC0};
  for (int lead = 0x80; lead < 0x100; ++lead) {
    for (int second = 0; second < 0x100; ++second) {
      for (std::uint8_t third : later) {
        for (std::uint8_t fourth : later) {
          const std::uint8_t bytes[] = {static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(second),
                                        third, fourth};
          for (std::size_t size = 1; size <= 4; ++size) {
            const std::string_view text(reinterpret_cast<const char*>(bytes), size);
            ASSERT_EQ(utf8_sequence_length(text), table_length(bytes, size))
                << std::hex << lead << " " << second << " " << int{third} << " " << int{fourth} << " size "
                << size;
          }
        }
      }
    }
  }
}

TEST(Utf8, ValidityAtEveryPositionOfTheAsciiSkip) {
  // is_valid_utf8 steps over ASCII sixteen and eight bytes at a time: a sequence placed at
  // every position of texts around those widths must be judged as the lossy copy judges it.
  const std::string pieces[] = {
      "\xC3\xA9", "\xE7\xAB\xA0",     "\xF0\x9F\x98\x80", "\x80", "\xFF", "\xE7\xAB", "\xED\xA0\x80",
      "\xC0\xAF", "\xF4\x90\x80\x80", "\xF4\x8F\xBF\xBF"};
  for (const std::string& piece : pieces) {
    for (std::size_t length = piece.size(); length <= 40; ++length) {
      for (std::size_t at = 0; at + piece.size() <= length; ++at) {
        std::string text(length, 'a');
        text.replace(at, piece.size(), piece);
        ASSERT_EQ(is_valid_utf8(text), utf8_lossy(text) == text) << "length " << length << " at " << at;
        // Cut just after the sequence's first byte: never valid for a sequence of two or more.
        if (piece.size() >= 2) {
          EXPECT_FALSE(is_valid_utf8(std::string_view(text).substr(0, at + 1)));
        }
      }
    }
  }
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8(std::string(100, 'z')));
}

}  // namespace
}  // namespace velmora
