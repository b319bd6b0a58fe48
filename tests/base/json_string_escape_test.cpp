// The string writer skips clean runs a word at a time: every byte that needs an escape must
// still be found at every position of a word and in the short tail after the last word.
#include <gtest/gtest.h>

#include <string>

#include "base/json.hpp"
#include "base/utf8.hpp"

namespace velmora {
namespace {

// The escaping rules written out one byte at a time.
// Escapes byte by byte; ill-formed UTF-8 is first replaced as the writer does.
std::string reference_escape(std::string_view raw) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string text = utf8_lossy(raw);
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  return out + "\"";
}

TEST(JsonStringEscape, EveryByteAtEveryPositionOfLongerStrings) {
  // Fillers next to the special byte: plain ASCII, bytes just above the control range and
  // the borrow-prone neighbours of the tested values, and UTF-8 continuation bytes.
  const std::string fillers[] = {"abcdefghijklmnopqrstu", "\x20\x21\x23\x5b\x5d\x7f !#[]~",
                                 "\xc3\xa9\xe2\x80\xa8\xff\x80\xc3\xa9\xe2\x80\xa8\xff\x80"};
  for (const std::string& filler : fillers) {
    for (int byte = 0; byte < 256; ++byte) {
      for (std::size_t at = 0; at < filler.size(); ++at) {
        std::string text = filler;
        text[at] = static_cast<char>(byte);
        std::string written;
        write_json_string(text, written);
        ASSERT_EQ(written, reference_escape(text)) << "byte " << byte << " at " << at;
      }
    }
  }
}

TEST(JsonStringEscape, RunsOfSpecialBytesAndEmptyText) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  const std::string texts[] = {"", "\"\"\"\"\"\"\"\"\"", std::string(17, '\\'), std::string(23, '\0'), all, all + all};
  for (const std::string& text : texts) {
    std::string written = "prefix";
    write_json_string(text, written);
    EXPECT_EQ(written, "prefix" + reference_escape(text));
  }
}

}  // namespace
}  // namespace velmora
