// Compact JSON text: no white space, members in stored order, numbers as their text,
// strings escaped only where JSON requires it.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "base/json.hpp"
#include "base/utf8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

namespace {

// 0: written raw; otherwise the letter after the backslash, or 'u' for \u00XX.
constexpr std::array<char, 256> kEscape = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHigh = 0x8080808080808080u;

// Words hold their bytes from the lowest up in memory order, whatever the machine's order, so
// that the first byte of a word to need attention is its lowest flagged one.
template <class Word>
constexpr Word little_endian(Word word) noexcept {
  if constexpr (std::endian::native == std::endian::big) return std::byteswap(word);
  return word;
}

template <class Word>
Word load(const char* p) noexcept {
  Word word;
  std::memcpy(&word, p, sizeof word);
  return little_endian(word);
}

std::uint64_t load_word(const char* p) noexcept { return load<std::uint64_t>(p); }

// The `n` (1 to 7) bytes at `p` as the low bytes of a word, the rest zero: two overlapping
// loads, so that nothing past `p + n` is read.
std::uint64_t load_short(const char* p, std::size_t n) noexcept {
  if (n >= 4) return load<std::uint32_t>(p) | std::uint64_t{load<std::uint32_t>(p + n - 4)} << (8 * (n - 4));
  if (n >= 2) return load<std::uint16_t>(p) | std::uint64_t{load<std::uint16_t>(p + n - 2)} << (8 * (n - 2));
  return static_cast<std::uint8_t>(*p);
}

void store_word(char* p, std::uint64_t word) noexcept {
  word = little_endian(word);
  std::memcpy(p, &word, sizeof word);
}

// The bytes of `word` that cannot be copied as they are: below 0x20, '"', '\\' (escaped) and
// from 0x80 up (UTF-8, to be checked), each as its high bit. (x - n * 0x01..) has the high
// bit of a byte below n (n <= 0x80) set, and a byte equal to c is a zero byte of
// x ^ (c * 0x01..). A borrow can flag a byte wrongly only above one rightly flagged, so the
// lowest flag is always exact.
constexpr std::uint64_t special_bytes(std::uint64_t word) noexcept {
  const std::uint64_t quote = word ^ (kOnes * '"');
  const std::uint64_t backslash = word ^ (kOnes * '\\');
  return ((word - kOnes * 0x20) | word | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)) &
         kHigh;
}

// One pass over a string's bytes that escapes them and checks their UTF-8 at once: runs
// that need neither are copied sixteen or eight bytes at a time, which is nearly all of what
// the program writes (digests, names, media types, keys).
class StringEscaper {
 public:
  explicit StringEscaper(std::string_view text) noexcept
      : at_(text.data()), end_(text.data() + text.size()) {}

  std::size_t left() const noexcept { return static_cast<std::size_t>(end_ - at_); }

  // Writes the escaped form of the next `count` bytes, or of a few more where a block or a
  // sequence runs past them, to `o`, which has room for 6 * count + 16 bytes. Returns the
  // end of what it wrote, or null at ill-formed UTF-8.
  char* write(char* o, std::size_t count) noexcept {
    const char* const stop = at_ + count;
    while (at_ < stop) {
      const std::size_t left = this->left();
      std::size_t plain;  // bytes copied before the one that needs attention
#if defined(__SSE2__)
      if (left >= 16) {
        // Sixteen bytes at once; as signed bytes, those from 0x80 up are below 0x20 too.
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at_));
        const __m128i special = _mm_or_si128(_mm_cmplt_epi8(block, _mm_set1_epi8(0x20)),
                                             _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                                                          _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), block);
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        if (mask == 0) {
          o += 16;
          at_ += 16;
          continue;
        }
        plain = static_cast<std::size_t>(std::countr_zero(mask));
      } else
#endif
      {
        std::uint64_t word;
        std::uint64_t special;
        std::size_t width;
        if (left >= 8) {
          word = load_word(at_);
          special = special_bytes(word);
          width = 8;
        } else {
          // The zero bytes above the text would read as control characters.
          word = load_short(at_, left);
          special = special_bytes(word) & (kHigh >> (64 - 8 * left));
          width = left;
        }
        store_word(o, word);
        if (special == 0) {
          o += width;
          at_ += width;
          continue;
        }
        plain = static_cast<std::size_t>(std::countr_zero(special) >> 3);
      }
      o += plain;
      at_ += plain;
      const auto c = static_cast<std::uint8_t>(*at_);
      if (c < 0x80) {
        o = write_escape(o, c);
        ++at_;
        continue;
      }
      const std::size_t length = utf8_sequence_length(std::string_view(at_, left - plain));
      if (length == 0) return nullptr;
      for (std::size_t k = 0; k < length; ++k) o[k] = at_[k];
      o += length;
      at_ += length;
    }
    return o;
  }

 private:
  static char* write_escape(char* o, std::uint8_t c) noexcept {
    static constexpr char kHex[] = "0123456789abcdef";
    const char letter = kEscape[c];
    o[0] = '\\';
    o[1] = letter;
    if (letter != 'u') return o + 2;
    o[2] = '0';
    o[3] = '0';
    o[4] = kHex[c >> 4];
    o[5] = kHex[c & 0xF];
    return o + 6;
  }

  const char* at_;
  const char* end_;
};

// Gives `write(char* at)` room for `most` more bytes at the end of `out`; it returns the end of
// what it wrote. One capacity check per piece of output instead of one per byte.
template <class Write>
void append_at_most(std::string& out, std::size_t most, Write&& write) {
  const std::size_t size = out.size();
  out.resize_and_overwrite(size + most, [&](char* data, std::size_t) noexcept {
    return static_cast<std::size_t>(write(data + size) - data);
  });
}

// Long strings are escaped a piece at a time, so the room asked for stays near what is used.
constexpr std::size_t kStringPiece = std::size_t{1} << 16;

// Appends `lead` (unless 0), `text` as a JSON string and `trail` (unless 0). False, with `out`
// as it was, when `text` is not well-formed UTF-8. Out of line: the short path below is the
// one inlined into every caller.
[[gnu::noinline]] bool append_quoted_escaped(std::string& out, char lead, std::string_view text, char trail) {
  const std::size_t start = out.size();
  StringEscaper escaper(text);
  bool opened = false;
  bool well_formed = true;
  do {
    const std::size_t count = std::min(escaper.left(), kStringPiece);
    append_at_most(out, 6 * count + 20, [&](char* o) noexcept {
      if (!opened) {
        if (lead != 0) *o++ = lead;
        *o++ = '"';
        opened = true;
      }
      char* const end = escaper.write(o, count);
      if (end == nullptr) {
        well_formed = false;
        return o;
      }
      o = end;
      if (escaper.left() == 0) {
        *o++ = '"';
        if (trail != 0) *o++ = trail;
      }
      return o;
    });
  } while (well_formed && escaper.left() != 0);
  if (!well_formed) out.resize(start);
  return well_formed;
}

// Keys and most values are at most 16 bytes with nothing to escape: one or two words (the
// second overlapping the first), checked and copied without a loop.
bool append_quoted(std::string& out, char lead, std::string_view text, char trail) {
  const std::size_t n = text.size();
  if (n == 0 || n > 16) return append_quoted_escaped(out, lead, text, trail);
  const char* const p = text.data();
  std::uint64_t first;
  std::uint64_t last = 0;
  std::uint64_t special;
  if (n >= 8) {
    first = load_word(p);
    last = load_word(p + n - 8);
    special = special_bytes(first) | special_bytes(last);
  } else {
    first = load_short(p, n);
    special = special_bytes(first) & (kHigh >> (64 - 8 * n));
  }
  if (special != 0) return append_quoted_escaped(out, lead, text, trail);
  // Lead and quote, the text (a whole word stored even for fewer bytes), quote and trail.
  append_at_most(out, 2 + 16 + 2, [&](char* o) noexcept {
    *o = lead;
    o += lead != 0;
    *o++ = '"';
    store_word(o, first);
    if (n >= 8) store_word(o + n - 8, last);
    o += n;
    *o++ = '"';
    *o = trail;
    return o + (trail != 0);
  });
  return true;
}

// Text built in code (file names, headers) may not be UTF-8; written raw it would make the
// document unreadable on the next load, so ill-formed bytes become U+FFFD.
void write_quoted(std::string& out, char lead, std::string_view text, char trail) {
  if (!append_quoted(out, lead, text, trail)) append_quoted(out, lead, utf8_lossy(text), trail);
}

void append_text(std::string& out, char lead, std::string_view text) {
  append_at_most(out, text.size() + 1, [&](char* o) noexcept {
    if (lead != 0) *o++ = lead;
    std::memcpy(o, text.data(), text.size());
    return o + text.size();
  });
}

template <class Integer>
void append_integer(std::string& out, char lead, Integer value) {
  append_at_most(out, 24, [&](char* o) noexcept {
    if (lead != 0) *o++ = lead;
    return std::to_chars(o, o + 22, value).ptr;
  });
}

void write_scalar(const Json& value, std::string& out) {
  switch (value.kind()) {
    case Json::Kind::null:
      out += "null";
      break;
    case Json::Kind::boolean:
      out += value.as_bool() ? "true" : "false";
      break;
    case Json::Kind::number:
      out += value.number_text();
      break;
    case Json::Kind::string:
      write_quoted(out, 0, value.as_string(), 0);
      break;
    case Json::Kind::array:
    case Json::Kind::object:
      break;
  }
}

}  // namespace

void write_json_string(std::string_view text, std::string& out) { write_quoted(out, 0, text, 0); }

// Iterative over an explicit stack, so nesting depth never touches the call stack.
void write_json(const Json& value, std::string& out) {
  struct Open {
    const Json* container;
    std::size_t next;
  };
  std::vector<Open> stack;

  // Writes `v`: a scalar completely, a container's opening bracket (pushed to finish).
  auto begin = [&](const Json& v) {
    if (v.is_array()) {
      out.push_back('[');
      stack.push_back({&v, 0});
    } else if (v.is_object()) {
      out.push_back('{');
      stack.push_back({&v, 0});
    } else {
      write_scalar(v, out);
    }
  };

  begin(value);
  while (!stack.empty()) {
    Open& top = stack.back();
    if (const JsonArray* a = top.container->if_array()) {
      if (top.next == a->size()) {
        out.push_back(']');
        stack.pop_back();
        continue;
      }
      if (top.next > 0) out.push_back(',');
      const Json& child = (*a)[top.next++];
      begin(child);  // may invalidate `top`
    } else {
      const JsonObject& o = top.container->as_object();
      if (top.next == o.size()) {
        out.push_back('}');
        stack.pop_back();
        continue;
      }
      const char lead = top.next > 0 ? ',' : '\0';
      const auto& member = *(o.begin() + static_cast<std::ptrdiff_t>(top.next++));
      write_quoted(out, lead, member.first, ':');
      begin(member.second);
    }
  }
}

std::string write_json(const Json& value) {
  std::string out;
  write_json(value, out);
  return out;
}

// ---- JsonWriter ---------------------------------------------------------------------
// A comma is owed once a value has ended inside a container, and paid before the next key
// or value there (keys and scalars write it in the same piece as themselves).

namespace {

constexpr char comma_if(bool owed) noexcept { return owed ? ',' : '\0'; }

}  // namespace

JsonWriter& JsonWriter::begin_object() {
  if (comma_owed_) out_.push_back(',');
  out_.push_back('{');
  ++depth_;
  comma_owed_ = false;
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  out_.push_back('}');
  if (depth_ > 0) --depth_;
  comma_owed_ = depth_ > 0;
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  if (comma_owed_) out_.push_back(',');
  out_.push_back('[');
  ++depth_;
  comma_owed_ = false;
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_.push_back(']');
  if (depth_ > 0) --depth_;
  comma_owed_ = depth_ > 0;
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  write_quoted(out_, comma_if(comma_owed_), name, ':');
  comma_owed_ = false;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  write_quoted(out_, comma_if(comma_owed_), text, '\0');
  comma_owed_ = depth_ > 0;
  return *this;
}

JsonWriter& JsonWriter::number_text(std::string_view text) {
  append_text(out_, comma_if(comma_owed_), text);
  comma_owed_ = depth_ > 0;
  return *this;
}

JsonWriter& JsonWriter::u64(std::uint64_t value) {
  append_integer(out_, comma_if(comma_owed_), value);
  comma_owed_ = depth_ > 0;
  return *this;
}

JsonWriter& JsonWriter::i64(std::int64_t value) {
  append_integer(out_, comma_if(comma_owed_), value);
  comma_owed_ = depth_ > 0;
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  append_text(out_, comma_if(comma_owed_), value ? "true" : "false");
  comma_owed_ = depth_ > 0;
  return *this;
}

JsonWriter& JsonWriter::null() {
  append_text(out_, comma_if(comma_owed_), "null");
  comma_owed_ = depth_ > 0;
  return *this;
}

JsonWriter& JsonWriter::value(const Json& v) {
  if (comma_owed_) out_.push_back(',');
  write_json(v, out_);
  comma_owed_ = depth_ > 0;
  return *this;
}

}  // namespace velmora
