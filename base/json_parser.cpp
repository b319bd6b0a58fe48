// parse_json: simdjson's on-demand parser for the documents it is sure of (json_fast_parse),
// and RapidJSON's SAX reader feeding our value type for everything else: the reader is the
// authority on what is accepted and gives every error text.
//
// The reader runs in its iterative mode, so nesting costs heap, not stack; our builder
// keeps its own stack of open containers and enforces the depth cap. Numbers arrive as
// their raw text. The reader is told to stop after the first value; we check ourselves
// that only white space follows, because RapidJSON treats a NUL byte as the end of input
// and would otherwise accept "[1]\0junk".
#include "base/json.hpp"

#include "base/json_fast_parse.hpp"

#include <rapidjson/error/error.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstring>

namespace velmora {

namespace {

using json_detail::has_encoded_surrogate;

constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag |
                                 rapidjson::kParseNumbersAsStringsFlag |
                                 rapidjson::kParseValidateEncodingFlag |
                                 rapidjson::kParseStopWhenDoneFlag;

std::string position_text(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t last_break = before.rfind('\n');
  const std::size_t column = last_break == std::string_view::npos ? offset + 1 : offset - last_break;
  return "line " + std::to_string(line) + " column " + std::to_string(column);
}

const char* reader_message(rapidjson::ParseErrorCode code) {
  switch (code) {
    case rapidjson::kParseErrorDocumentEmpty:
    case rapidjson::kParseErrorValueInvalid:
      return "expected value";
    case rapidjson::kParseErrorDocumentRootNotSingular:
      return "trailing characters";
    case rapidjson::kParseErrorObjectMissName:
      return "expected object key";
    case rapidjson::kParseErrorObjectMissColon:
      return "expected `:`";
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
      return "expected `,` or `}`";
    case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
      return "expected `,` or `]`";
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
      return "invalid \\u escape";
    case rapidjson::kParseErrorStringUnicodeSurrogateInvalid:
      return "invalid surrogate pair in \\u escape";
    case rapidjson::kParseErrorStringEscapeInvalid:
      return "invalid escape or control character in string";
    case rapidjson::kParseErrorStringMissQuotationMark:
      return "unterminated string";
    case rapidjson::kParseErrorStringInvalidEncoding:
      return "invalid UTF-8";
    case rapidjson::kParseErrorNumberTooBig:
      return "number out of range";
    case rapidjson::kParseErrorNumberMissFraction:
      return "expected digit after `.`";
    case rapidjson::kParseErrorNumberMissExponent:
      return "expected digit in exponent";
    default:
      return "syntax error";
  }
}

class Builder {
 public:
  explicit Builder(const ParseOptions& options) : options_(options) {}

  // Why the builder stopped the reader, when it did.
  enum class Stop { none, too_deep, duplicate_key, surrogate };

  bool Null() { return add(Json()); }
  bool Bool(bool b) { return add(Json(b)); }
  bool Int(int) { return false; }  // numbers arrive as RawNumber only
  bool Uint(unsigned) { return false; }
  bool Int64(std::int64_t) { return false; }
  bool Uint64(std::uint64_t) { return false; }
  bool Double(double) { return false; }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    return add(Json::number(std::string(s, n)));
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    if (has_encoded_surrogate(s, n)) return stop(Stop::surrogate);
    return add(Json(std::string(s, n)));
  }

  bool StartObject() {
    if (frames_.size() >= options_.max_depth) return stop(Stop::too_deep);
    frames_.emplace_back();
    frames_.back().is_object = true;
    return true;
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    if (has_encoded_surrogate(s, n)) return stop(Stop::surrogate);
    Frame& f = frames_.back();
    const std::string_view key(s, n);
    const std::size_t before = f.object.size();
    Json& slot = f.object[key];
    if (f.object.size() == before) {
      if (options_.reject_duplicate_keys) {
        duplicate_ = std::string(key);
        return stop(Stop::duplicate_key);
      }
      // First position, last value: the value that follows overwrites this slot.
      f.object.note_repeated(std::string(key));
    }
    f.slot = &slot;  // stays valid: no other key enters this object before its value
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return close(); }

  bool StartArray() {
    if (frames_.size() >= options_.max_depth) return stop(Stop::too_deep);
    frames_.emplace_back();
    return true;
  }
  bool EndArray(rapidjson::SizeType) { return close(); }

  Json take_root() { return std::move(root_); }
  Stop stopped() const noexcept { return stop_; }
  const std::string& duplicate() const noexcept { return duplicate_; }

 private:
  struct Frame {
    bool is_object = false;
    JsonArray array;
    JsonObject object;
    Json* slot = nullptr;
  };

  bool add(Json&& value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return true;
    }
    Frame& f = frames_.back();
    if (f.is_object) {
      *f.slot = std::move(value);
    } else {
      f.array.push_back(std::move(value));
    }
    return true;
  }

  bool close() {
    Frame& f = frames_.back();
    Json done = f.is_object ? Json(std::move(f.object)) : Json(std::move(f.array));
    frames_.pop_back();
    return add(std::move(done));
  }

  bool stop(Stop why) {
    stop_ = why;
    return false;
  }

  const ParseOptions& options_;
  std::vector<Frame> frames_;
  Json root_;
  Stop stop_ = Stop::none;
  std::string duplicate_;
};

bool is_json_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

Result<Json> parse_json(std::string_view text, const ParseOptions& options) {
  if (auto fast = json_detail::parse_json_fast(text, options)) return std::move(*fast);
  return json_detail::parse_json_with_reader(text, options);
}

Result<Json> json_detail::parse_json_with_reader(std::string_view text, const ParseOptions& options) {
  Builder builder(options);
  rapidjson::MemoryStream stream(text.data(), text.size());
  rapidjson::Reader reader;
  const rapidjson::ParseResult result = reader.Parse<kParseFlags>(stream, builder);

  if (result.IsError()) {
    const std::size_t offset = result.Offset();
    switch (builder.stopped()) {
      case Builder::Stop::too_deep:
        return fail("nesting too deep at " + position_text(text, offset));
      case Builder::Stop::duplicate_key:
        return fail("duplicate key `" + builder.duplicate() + "` at " + position_text(text, offset));
      case Builder::Stop::surrogate:
        return fail("lone surrogate in \\u escape at " + position_text(text, offset));
      case Builder::Stop::none:
        break;
    }
    if (offset >= text.size() && result.Code() != rapidjson::kParseErrorDocumentEmpty) {
      return fail("unexpected end of input at " + position_text(text, offset));
    }
    return fail(std::string(reader_message(result.Code())) + " at " + position_text(text, offset));
  }

  std::size_t rest = stream.Tell();
  while (rest < text.size() && is_json_space(text[rest])) ++rest;
  if (rest != text.size()) return fail("trailing characters at " + position_text(text, rest));
  return builder.take_root();
}

}  // namespace velmora
