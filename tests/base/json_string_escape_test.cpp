// The string writer skips clean runs a word at a time: every byte that needs an escape must
// still be found at every position of a word and in the short tail after the last word.
#include <gtest/gtest.h>

#include <cstdint>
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

// The writer reads sixteen, then eight bytes at a time and the last few through short loads:
// each kind of byte or sequence is placed at every position of texts whose lengths sit
// around those widths, so it is met at the start, the end and across every block boundary.
TEST(JsonStringEscape, SpecialPiecesAtEveryPositionAroundBlockWidths) {
  const struct {
    const char* label;
    std::string piece;
  } pieces[] = {
      {"quote", "\""},
      {"backslash", "\\"},
      {"newline", "\n"},
      {"control as \\u00XX", std::string(1, '\0')},
      {"unit separator", "\x1f"},
      {"delete (raw)", "\x7f"},
      {"two-byte sequence", "\xc3\xa9"},
      {"three-byte sequence", "\xe7\xab\xa0"},
      {"four-byte sequence", "\xf0\x9f\x98\x80"},
      {"largest code point", "\xf4\x8f\xbf\xbf"},
      {"lone continuation byte", "\x80"},
      {"byte never in UTF-8", "\xff"},
      {"sequence cut after its lead", "\xe7\xab"},
      {"four-byte lead cut short", "\xf0\x9f\x98"},
      {"surrogate", "\xed\xa0\x80"},
      {"overlong slash", "\xc0\xaf"},
      {"above U+10FFFF", "\xf4\x90\x80\x80"},
  };
  for (const auto& [label, piece] : pieces) {
    for (std::size_t length = 1; length <= 40; ++length) {
      if (piece.size() > length) continue;
      for (std::size_t at = 0; at + piece.size() <= length; ++at) {
        std::string text(length, 'a');
        text.replace(at, piece.size(), piece);
        std::string written = "[";
        write_json_string(text, written);
        ASSERT_EQ(written, "[" + reference_escape(text)) << label << ", length " << length << " at " << at;
      }
    }
  }
}

TEST(JsonStringEscape, LongTextsAcrossThePiecesTheyAreWrittenIn) {
  // Texts longer than the writer's piece (64 KiB) are escaped a piece at a time; ill-formed
  // UTF-8 met in a later piece must still drop what the earlier ones wrote.
  const std::size_t size = 150000;
  std::string plain(size, 'x');
  std::string escapes = plain;
  std::string straddling = plain;
  std::string ill_formed_late = plain;
  for (std::size_t at = 0; at < size; at += 997) escapes[at] = '\n';
  straddling.replace(65535, 3, "\xe7\xab\xa0");
  straddling.replace(131071, 4, "\xf0\x9f\x98\x80");
  ill_formed_late[140000] = '\xff';
  for (const std::string* text : {&plain, &escapes, &straddling, &ill_formed_late}) {
    std::string written = "kept";
    write_json_string(*text, written);
    EXPECT_EQ(written, "kept" + reference_escape(*text));
  }
}

TEST(JsonStreamingWriter, SeparatorsAtAnyDepthAndAcrossTakenText) {
  // Deeper than any fixed stack of flags, and with the text taken away between members as
  // the library file's writer does.
  std::string out;
  std::string taken;
  JsonWriter w(out);
  std::string expected;
  const int depth = 300;
  for (int level = 0; level < depth; ++level) {
    w.begin_array().u64(static_cast<std::uint64_t>(level));
    expected += (level > 0 ? "," : "") + std::string("[") + std::to_string(level);
    if (level % 7 == 0) {
      taken += out;
      out.clear();
    }
  }
  for (int level = 0; level < depth; ++level) {
    w.begin_object().key("k").null().end_object().end_array();
    expected += ",{\"k\":null}]";
  }
  taken += out;
  EXPECT_EQ(taken, expected);
  // Values side by side at the top level are not set apart, as before.
  std::string top;
  JsonWriter t(top);
  t.string("a").boolean(false).begin_object().end_object().i64(-1);
  EXPECT_EQ(top, "\"a\"false{}-1");
}

}  // namespace
}  // namespace velmora
