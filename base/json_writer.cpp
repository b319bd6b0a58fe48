// Compact JSON text: no white space, members in stored order, numbers as their text,
// strings escaped only where JSON requires it.
#include "base/json.hpp"

#include "base/utf8.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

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
      write_json_string(value.as_string(), out);
      break;
    case Json::Kind::array:
    case Json::Kind::object:
      break;
  }
}

// True when one of the eight bytes of `word` needs an escape: below 0x20, '"' or '\\'.
// (x - n * 0x01..) & ~x & 0x80.. is non-zero exactly when some byte of x is below n (for
// n <= 0x80); a byte equal to c is a zero byte of x ^ (c * 0x01..). Bytes from 0x80 up
// (UTF-8) never count.
constexpr bool word_needs_escape(std::uint64_t word) noexcept {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  const std::uint64_t quote = word ^ (kOnes * '"');
  const std::uint64_t backslash = word ^ (kOnes * '\\');
  const std::uint64_t found = ((word - kOnes * 0x20) & ~word) | ((quote - kOnes) & ~quote) |
                              ((backslash - kOnes) & ~backslash);
  return (found & kHigh) != 0;
}

}  // namespace

void write_json_string(std::string_view text, std::string& out) {
  // Text built in code (file names, headers) may not be UTF-8; written raw it would make
  // the document unreadable on the next load, so ill-formed bytes become U+FFFD.
  if (!is_valid_utf8(text)) {
    write_json_string(utf8_lossy(text), out);
    return;
  }
  // Library documents are mostly digests, names and media types without anything to
  // escape: runs are skipped eight bytes at a time and appended in one piece.
  out.push_back('"');
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t run = 0;  // start of the pending raw run
  std::size_t i = 0;
  while (true) {
    while (size - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, data + i, sizeof word);
      if (word_needs_escape(word)) break;
      i += 8;
    }
    if (i == size) break;
    const char escape = kEscape[static_cast<unsigned char>(data[i])];
    if (escape == 0) {
      ++i;
      continue;
    }
    out.append(data + run, i - run);
    out.push_back('\\');
    out.push_back(escape);
    if (escape == 'u') {
      static constexpr char kHex[] = "0123456789abcdef";
      const auto c = static_cast<unsigned char>(data[i]);
      out += "00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
    run = ++i;
  }
  out.append(data + run, size - run);
  out.push_back('"');
}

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
      if (top.next > 0) out.push_back(',');
      const auto& member = *(o.begin() + static_cast<std::ptrdiff_t>(top.next++));
      write_json_string(member.first, out);
      out.push_back(':');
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

void JsonWriter::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (first_.empty()) return;
  if (!first_.back()) out_.push_back(',');
  first_.back() = false;
}

JsonWriter& JsonWriter::begin_object() {
  separate();
  out_.push_back('{');
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  out_.push_back('}');
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  separate();
  out_.push_back('[');
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_.push_back(']');
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  write_json_string(name, out_);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  separate();
  write_json_string(text, out_);
  return *this;
}

JsonWriter& JsonWriter::number_text(std::string_view text) {
  separate();
  out_ += text;
  return *this;
}

JsonWriter& JsonWriter::u64(std::uint64_t value) {
  separate();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, end);
  return *this;
}

JsonWriter& JsonWriter::i64(std::int64_t value) {
  separate();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, end);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::value(const Json& v) {
  separate();
  write_json(v, out_);
  return *this;
}

}  // namespace velmora
