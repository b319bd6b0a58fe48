#include "base/json_fast_parse.hpp"

#include "base/json_parallel_parse.hpp"
#include "base/parallel_parts.hpp"

#include <simdjson.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace velmora::json_detail {

namespace {

namespace od = simdjson::ondemand;

// The builder recurses; deeper documents (rare, and refused past the default cap anyway)
// go to the iterative reader, so no thread's stack is at risk.
constexpr std::size_t kRecursiveDepth = 256;

bool is_json_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The number grammar of JSON, restricted to the shapes the reader certainly accepts: it
// refuses (as "number out of range") integer parts of about 309 digits and more and some
// positive exponents above 308, so those go to the reader.
bool is_plain_number(std::string_view t) noexcept {
  std::size_t i = 0;
  const std::size_t n = t.size();
  if (i < n && t[i] == '-') ++i;
  if (i >= n) return false;
  const std::size_t int_start = i;
  if (t[i] == '0') {
    ++i;
  } else if (t[i] >= '1' && t[i] <= '9') {
    while (i < n && is_digit(t[i])) ++i;
  } else {
    return false;
  }
  if (i - int_start > 300) return false;
  if (i < n && t[i] == '.') {
    ++i;
    const std::size_t frac_start = i;
    while (i < n && is_digit(t[i])) ++i;
    if (i == frac_start) return false;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    const std::size_t exp_start = i;
    unsigned exponent = 0;
    while (i < n && is_digit(t[i])) {
      if (i - exp_start < 4) exponent = exponent * 10 + static_cast<unsigned>(t[i] - '0');
      ++i;
    }
    if (i == exp_start) return false;
    if (!negative && (i - exp_start > 3 || exponent > 300)) return false;
  }
  return i == n;
}

// A string's text straight from the input when it holds no escape, which is what nearly
// every string is: simdjson has already checked its UTF-8 and that it holds no control
// character, and taking it from the input spares the unescaping into simdjson's own
// buffer (and, for a large document, the fresh memory that buffer would take). `raw`
// starts just after the opening quote; the closing one certainly follows, since an
// unterminated string fails the whole iteration, and the input is padded, so whole words
// may be read past it. A byte equal to c is a zero byte of w ^ (c * 0x01..), and the lowest
// byte flagged by (x - 0x01..) & ~x & 0x80.. is always a true zero byte of x.
std::optional<std::string_view> unescaped_as_is(const char* raw) noexcept {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  for (const char* p = raw;; p += sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t quote = word ^ (kOnes * '"');
    const std::uint64_t backslash = word ^ (kOnes * '\\');
    const std::uint64_t found = (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)) & kHigh;
    if (found == 0) continue;
    const char* hit = p + std::countr_zero(found) / 8;
    if (*hit == '\\') return std::nullopt;
    return std::string_view(raw, static_cast<std::size_t>(hit - raw));
  }
}

// Builds our value from the on-demand iteration.
class Builder {
 public:
  // `may_hold_escapes`: whether the text has a "\\u" escape at all; without one no string can
  // hold an encoded surrogate, and the per-string check is skipped.
  Builder(const ParseOptions& options, bool may_hold_escapes)
      : options_(options), may_hold_escapes_(may_hold_escapes) {}

  bool container(od::value value, od::json_type type, std::size_t depth, Json& out) {
    if (depth >= options_.max_depth || depth >= kRecursiveDepth) return false;
    return type == od::json_type::array ? array(value, depth, out) : object(value, depth, out);
  }

 private:
  // Reads one value and has `place` construct it where it belongs, from the arguments of a
  // Json constructor: strings are built once, in place, and moved once more into their
  // container.
  template <class Place>
  bool element(od::value value, std::size_t depth, Place&& place) {
    od::json_type type;
    if (value.type().get(type) != simdjson::SUCCESS) return false;
    switch (type) {
      case od::json_type::array:
      case od::json_type::object: {
        Json built;
        if (!container(value, type, depth + 1, built)) return false;
        place(std::move(built));
        return true;
      }
      case od::json_type::string: {
        // The string is consumed either way, never left for the iteration to skip: a skip
        // does not check what it passes over.
        if (auto s = unescaped_as_is(value.raw_json_token().data() + 1)) {
          od::raw_json_string consumed;
          if (value.get_raw_json_string().get(consumed) != simdjson::SUCCESS) return false;
          place(*s);
          return true;
        }
        std::string_view s;
        if (value.get_string().get(s) != simdjson::SUCCESS) return false;
        if (may_hold_escapes_ && has_encoded_surrogate(s.data(), s.size())) return false;
        place(s);
        return true;
      }
      case od::json_type::number: {
        std::string_view raw = value.raw_json_token();
        while (!raw.empty() && is_json_space(raw.back())) raw.remove_suffix(1);
        if (!is_plain_number(raw)) return false;
        place(Json::NumberText{std::string(raw)});
        return true;
      }
      case od::json_type::boolean: {
        bool b = false;
        if (value.get_bool().get(b) != simdjson::SUCCESS) return false;
        place(b);
        return true;
      }
      case od::json_type::null: {
        bool is_null = false;
        if (value.is_null().get(is_null) != simdjson::SUCCESS || !is_null) return false;
        place(nullptr);
        return true;
      }
    }
    return false;
  }

  // Containers are counted first, so each is allocated once at its final size and every
  // element is built where it stays.
  bool array(od::value value, std::size_t depth, Json& out) {
    std::size_t count = 0;
    od::array array;
    if (value.count_elements().get(count) != simdjson::SUCCESS) return false;
    if (value.get_array().get(array) != simdjson::SUCCESS) return false;
    JsonArray result;
    result.reserve(count);
    for (auto item : array) {
      od::value child;
      if (item.get(child) != simdjson::SUCCESS) return false;
      const auto place = [&](auto&& arg) { result.emplace_back(std::forward<decltype(arg)>(arg)); };
      if (!element(child, depth, place)) return false;
    }
    out = Json(std::move(result));
    return true;
  }

  bool object(od::value value, std::size_t depth, Json& out) {
    std::size_t count = 0;
    od::object object;
    if (value.count_fields().get(count) != simdjson::SUCCESS) return false;
    if (value.get_object().get(object) != simdjson::SUCCESS) return false;
    JsonObject result;
    result.reserve(count);
    for (auto item : object) {
      od::field field;
      if (std::move(item).get(field) != simdjson::SUCCESS) return false;
      std::string_view key;
      if (auto as_is = unescaped_as_is(field.key().raw())) {
        key = *as_is;
      } else {
        if (field.unescaped_key().get(key) != simdjson::SUCCESS) return false;
        if (may_hold_escapes_ && has_encoded_surrogate(key.data(), key.size())) return false;
      }
      bool fresh = true;
      const auto place = [&](auto&& arg) {
        fresh = result.emplace_parsed(key, std::forward<decltype(arg)>(arg));
      };
      if (!element(field.value(), depth, place)) return false;
      // The reader names a refused repeated key with its position, so refusing is its task.
      if (!fresh && options_.reject_duplicate_keys) return false;
    }
    out = Json(std::move(result));
    return true;
  }

  const ParseOptions& options_;
  const bool may_hold_escapes_;
};

struct Scratch {
  od::parser parser;
  simdjson::padded_string copy;
};

// A parser and a padded buffer of at least `size` bytes: the thread's own, reused, up to
// kReusedScratchBytes; past that, fresh ones that go when the lease ends, so a thread never
// keeps a large buffer alive.
class ScratchLease {
 public:
  explicit ScratchLease(std::size_t size) {
    thread_local Scratch reused;
    if (size <= kReusedScratchBytes) {
      if (reused.copy.size() < kReusedScratchBytes)
        reused.copy = simdjson::padded_string(kReusedScratchBytes);
      scratch_ = &reused;
    } else {
      own_ = std::make_unique<Scratch>();
      own_->copy = simdjson::padded_string(size);
      scratch_ = own_.get();
    }
  }
  char* data() noexcept { return scratch_->copy.data(); }
  od::parser& parser() noexcept { return scratch_->parser; }
  simdjson::padded_string_view view(std::size_t size) noexcept {
    return simdjson::padded_string_view(scratch_->copy.data(), size,
                                        scratch_->copy.size() + simdjson::SIMDJSON_PADDING);
  }

 private:
  std::unique_ptr<Scratch> own_;
  Scratch* scratch_ = nullptr;
};

// Parses the first `size` bytes of the lease: an array or object that stood `depth` levels
// deep, followed by nothing but white space.
std::optional<Json> parse_container(ScratchLease& scratch, std::size_t size, std::size_t depth,
                                    const ParseOptions& options, bool may_hold_escapes) {
  od::document document;
  if (scratch.parser().iterate(scratch.view(size)).get(document) != simdjson::SUCCESS) return std::nullopt;
  od::value root;
  if (document.get_value().get(root) != simdjson::SUCCESS) return std::nullopt;
  od::json_type type;
  if (root.type().get(type) != simdjson::SUCCESS) return std::nullopt;
  if (type != od::json_type::array && type != od::json_type::object) return std::nullopt;

  Builder builder(options, may_hold_escapes);
  Json out;
  if (!builder.container(root, type, depth, out)) return std::nullopt;
  // Only white space may follow: the iteration then stands past the last token.
  if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) return std::nullopt;
  return out;
}

}  // namespace

bool has_encoded_surrogate(const char* s, std::size_t n) noexcept {
  const char* end = s + n;
  while (const void* hit = std::memchr(s, '\xED', static_cast<std::size_t>(end - s))) {
    const char* p = static_cast<const char*>(hit);
    if (p + 1 < end && static_cast<unsigned char>(p[1]) >= 0xA0) return true;
    s = p + 1;
  }
  return false;
}

const PartsPolicy& default_parts_policy() {
  static const PartsPolicy policy{.threads = parts_threads()};
  return policy;
}

std::optional<Json> parse_part_fast(char open, std::string_view inner, std::size_t depth,
                                    const ParseOptions& options, bool may_hold_escapes) {
  ScratchLease scratch(inner.size() + 2);
  char* copy = scratch.data();
  copy[0] = open;
  std::memcpy(copy + 1, inner.data(), inner.size());
  copy[inner.size() + 1] = open == '{' ? '}' : ']';
  return parse_container(scratch, inner.size() + 2, depth, options, may_hold_escapes);
}

std::optional<Json> parse_json_fast(std::string_view text, const ParseOptions& options,
                                    const PartsPolicy& parts) {
  // Scalar documents are rare and small; the reader handles them.
  std::size_t start = 0;
  while (start < text.size() && is_json_space(text[start])) ++start;
  if (start == text.size() || (text[start] != '[' && text[start] != '{')) return std::nullopt;

  const bool may_hold_escapes = text.find("\\u") != std::string_view::npos;
  if (parts.threads > 1 && text.size() >= parts.min_document) {
    Json out;
    switch (parse_in_parts(text.substr(start), options, parts, may_hold_escapes, out)) {
      case PartsOutcome::parsed:
        return out;
      case PartsOutcome::refused:
        return std::nullopt;
      case PartsOutcome::whole:
        break;
    }
  }

  // simdjson reads past the end of its input, so it parses a padded copy.
  ScratchLease scratch(text.size());
  std::memcpy(scratch.data(), text.data(), text.size());
  return parse_container(scratch, text.size(), 0, options, may_hold_escapes);
}

}  // namespace velmora::json_detail
