#pragma once
// The one JSON value type of the program.
//
// - Objects keep their members in the order they were read or inserted; large objects
//   carry a hash index so lookups stay O(1).
// - Numbers keep their exact text ("1.10", "1E2", "-0", 30-digit integers survive a
//   round trip byte for byte).
// - Equality (`operator==`) is by kind and text: null equals null, booleans by value,
//   strings and numbers by their text byte for byte (so 1 and 1.0 differ), arrays in
//   order, objects as maps ignoring member order.
//
// A repeated key while parsing keeps the first position and the last value; the parser
// remembers which keys were repeated so record readers can refuse them (json_record.hpp),
// and `ParseOptions::reject_duplicate_keys` refuses them outright.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.hpp"

namespace velmora {

class Json;

using JsonArray = std::vector<Json>;

/// Ordered object members. Keys are unique within one object.
class JsonObject {
 public:
  using Member = std::pair<std::string, Json>;
  using iterator = std::vector<Member>::iterator;
  using const_iterator = std::vector<Member>::const_iterator;

  JsonObject();
  JsonObject(const JsonObject& other);
  JsonObject(JsonObject&&) noexcept;
  JsonObject& operator=(const JsonObject& other);
  JsonObject& operator=(JsonObject&&) noexcept;
  ~JsonObject();

  // Defined below Json: a member's type must be complete before the vector is used.
  [[nodiscard]] std::size_t size() const noexcept;
  [[nodiscard]] bool empty() const noexcept;
  iterator begin() noexcept;
  iterator end() noexcept;
  const_iterator begin() const noexcept;
  const_iterator end() const noexcept;

  /// The value under `key`, or nullptr.
  [[nodiscard]] const Json* find(std::string_view key) const;
  [[nodiscard]] Json* find(std::string_view key);
  [[nodiscard]] bool contains(std::string_view key) const { return find(key) != nullptr; }

  /// Sets `key` to `value`: an existing member keeps its position and takes the new value,
  /// a new one is appended. Returns the stored value.
  Json& set(std::string key, Json value);
  /// The value under `key`, appending a null member first when there is none.
  Json& operator[](std::string_view key);
  /// Removes `key`; returns whether it was there. Later members keep their order.
  bool erase(std::string_view key);
  /// Room for `n` members (and their index, for a large object) without reallocating.
  void reserve(std::size_t n);
  /// Adds a member as read from text, its value built in place from `args`: a new key is
  /// appended; a repeated one keeps its first position, takes the value and is noted as
  /// repeated, and the call returns false.
  template <class... Args>
  bool emplace_parsed(std::string_view key, Args&&... args);

  /// Appends the members of `other`, an object parsed apart from this one, when none of its
  /// keys is here already and none was repeated in its text; otherwise false, and this
  /// object is left holding some of them.
  bool append_distinct(JsonObject&& other);

  /// Keys that occurred more than once in the parsed text (each listed once, in order of
  /// their second occurrence). Empty for objects built in code.
  [[nodiscard]] std::span<const std::string> repeated_keys() const noexcept;
  [[nodiscard]] bool was_repeated(std::string_view key) const noexcept;
  void note_repeated(std::string key);

 private:
  // The hash index of a large object and the keys repeated in its text, in one block that
  // most objects never allocate: it keeps a member value (and so every Json) small.
  struct Extras;
  std::size_t position(std::string_view key) const;
  std::size_t indexed_position(std::string_view key, std::uint32_t hash) const;
  void index_member(std::size_t at);
  void insert_slot(std::size_t at, std::uint32_t hash);
  void rebuild_index(std::size_t room);
  [[nodiscard]] bool indexed() const noexcept;
  Extras& extras();

  std::vector<Member> members_;
  std::unique_ptr<Extras> extras_;
};

class Json {
 public:
  enum class Kind : std::uint8_t { null, boolean, number, string, array, object };

  /// A number with its exact text. The text must be a valid JSON number; this is not checked
  /// outside debug builds.
  struct NumberText {
    std::string text;
  };

  Json() noexcept = default;
  // Copying and dropping switch from recursion to a work list below a fixed depth, so a
  // value of any depth is safe to copy and to drop.
  Json(const Json& other);
  Json(Json&&) noexcept = default;
  Json& operator=(const Json& other);
  Json& operator=(Json&&) noexcept = default;
  ~Json();
  Json(std::nullptr_t) noexcept {}
  Json(bool value) noexcept : value_(value) {}
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  Json(T value) : value_(NumberText{std::to_string(value)}) {}
  Json(NumberText number) : value_(std::move(number)) {}
  Json(std::string text) : value_(std::move(text)) {}
  Json(std::string_view text) : value_(std::in_place_type<std::string>, text) {}
  Json(const char* text) : value_(std::in_place_type<std::string>, text) {}
  Json(JsonArray array) : value_(std::move(array)) {}
  Json(JsonObject object) : value_(std::move(object)) {}

  static Json number(std::string text) { return Json(NumberText{std::move(text)}); }
  /// Shortest text that reads back as the same double; non-finite values give null.
  static Json number(double value);
  static Json array() { return Json(JsonArray{}); }
  static Json object() { return Json(JsonObject{}); }

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
  [[nodiscard]] bool is_null() const noexcept { return kind() == Kind::null; }
  [[nodiscard]] bool is_bool() const noexcept { return kind() == Kind::boolean; }
  [[nodiscard]] bool is_number() const noexcept { return kind() == Kind::number; }
  [[nodiscard]] bool is_string() const noexcept { return kind() == Kind::string; }
  [[nodiscard]] bool is_array() const noexcept { return kind() == Kind::array; }
  [[nodiscard]] bool is_object() const noexcept { return kind() == Kind::object; }

  // Checked accessors: calling one for the wrong kind is a programming error (aborts).
  [[nodiscard]] bool as_bool() const;
  [[nodiscard]] const std::string& number_text() const;
  [[nodiscard]] const std::string& as_string() const;
  [[nodiscard]] std::string& as_string();
  [[nodiscard]] const JsonArray& as_array() const;
  [[nodiscard]] JsonArray& as_array();
  [[nodiscard]] const JsonObject& as_object() const;
  [[nodiscard]] JsonObject& as_object();

  // Tolerant accessors: none when the kind or range does not fit.
  [[nodiscard]] const std::string* if_string() const noexcept;
  [[nodiscard]] const JsonArray* if_array() const noexcept;
  [[nodiscard]] const JsonObject* if_object() const noexcept;
  [[nodiscard]] std::optional<bool> if_bool() const noexcept;
  /// An integer number text ("12", "-3"; no fraction or exponent) within range.
  [[nodiscard]] std::optional<std::int64_t> if_i64() const noexcept;
  [[nodiscard]] std::optional<std::uint64_t> if_u64() const noexcept;
  /// Any number, converted as strtod would.
  [[nodiscard]] std::optional<double> if_double() const noexcept;

  /// Object member lookup; nullptr when this is not an object or has no such member.
  [[nodiscard]] const Json* find(std::string_view key) const noexcept;
  /// Object member access, turning a null value into an empty object first.
  Json& operator[](std::string_view key);

  friend bool operator==(const Json& a, const Json& b) noexcept;

 private:
  std::variant<std::monostate, bool, NumberText, std::string, JsonArray, JsonObject> value_;
};

inline std::size_t JsonObject::size() const noexcept { return members_.size(); }
inline bool JsonObject::empty() const noexcept { return members_.empty(); }
inline JsonObject::iterator JsonObject::begin() noexcept { return members_.begin(); }
inline JsonObject::iterator JsonObject::end() noexcept { return members_.end(); }
inline JsonObject::const_iterator JsonObject::begin() const noexcept { return members_.begin(); }
inline JsonObject::const_iterator JsonObject::end() const noexcept { return members_.end(); }

template <class... Args>
bool JsonObject::emplace_parsed(std::string_view key, Args&&... args) {
  const std::size_t at = position(key);
  if (at < members_.size()) {
    members_[at].second = Json(std::forward<Args>(args)...);
    note_repeated(std::string(key));
    return false;
  }
  members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                        std::forward_as_tuple(std::forward<Args>(args)...));
  index_member(members_.size() - 1);
  return true;
}

/// Same as `a == b`; the name the offline code uses.
inline bool json_value_eq(const Json& a, const Json& b) noexcept { return a == b; }

struct ParseOptions {
  /// Fail on a repeated object key instead of keeping the first position and last value.
  bool reject_duplicate_keys = false;
  /// Deepest nesting of arrays and objects accepted; deeper input fails, it never
  /// overflows the stack.
  std::size_t max_depth = 512;
};

/// Parses one JSON value. White space may surround it; anything else after it fails.
/// Errors are the reader's display text, e.g. "expected value at line 1 column 1".
/// Documents of 256 KiB and more are parsed on several threads, the calling one among them.
Result<Json> parse_json(std::string_view text, const ParseOptions& options = {});

/// The name the offline code uses for `parse_json` with default options.
inline Result<Json> parse_json_value(std::string_view text) { return parse_json(text); }

/// Compact text (no white space), members in stored order. Strings are escaped only where
/// JSON requires it: '"' and '\\' with a backslash, control characters as \b \t \n \f \r
/// or \u00XX with lowercase hex digits; '/' and non-ASCII are written raw.
std::string write_json(const Json& value);
void write_json(const Json& value, std::string& out);
inline Result<std::string> write_json_value(const Json& value) { return write_json(value); }

/// Appends `text` as a quoted, escaped JSON string.
void write_json_string(std::string_view text, std::string& out);

/// Streaming compact writer for records that are written field by field without building a
/// `Json` first. Commas and colons are placed automatically.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);
  JsonWriter& string(std::string_view text);
  JsonWriter& number_text(std::string_view text);
  JsonWriter& u64(std::uint64_t value);
  JsonWriter& i64(std::int64_t value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();
  JsonWriter& value(const Json& value);

  /// `key(name)` followed by the value.
  template <class T>
  JsonWriter& member(std::string_view name, const T& v) {
    key(name);
    return write_one(v);
  }

 private:
  JsonWriter& write_one(const Json& v) { return value(v); }
  JsonWriter& write_one(std::string_view v) { return string(v); }
  JsonWriter& write_one(const std::string& v) { return string(v); }
  JsonWriter& write_one(const char* v) { return string(v); }
  JsonWriter& write_one(bool v) { return boolean(v); }
  JsonWriter& write_one(std::uint64_t v) { return u64(v); }
  JsonWriter& write_one(std::int64_t v) { return i64(v); }
  JsonWriter& write_one(int v) { return i64(v); }

  std::string& out_;
  std::size_t depth_ = 0;     // containers open
  bool comma_owed_ = false;   // a value ended inside a container: the next one is set apart
};

}  // namespace velmora
