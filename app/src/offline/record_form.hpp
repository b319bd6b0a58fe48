#pragma once
// Opening and reading of the offline records (catalogs, packages, players, chapters, ...) in
// their object or array form. The array form names its expected length in the reader's own
// words ("invalid length 3, expected struct Catalog with 5 elements").
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/json_record.hpp"

namespace velmora::offline {

struct RecordShape {
  std::span<const std::string_view> fields;
  std::string_view name;         // "struct Catalog"
  std::size_t min_array_length;  // fewest values the array form may hold
};

/// Opens `value` as a record of `shape` (`JsonRecord::open` with the shape's shortest array).
Result<JsonRecord> open_record(const Json& value, const RecordShape& shape);

/// Reads fields of an open record into their destinations; the first failure sticks and
/// every later read is skipped.
class FieldReader {
 public:
  explicit FieldReader(const JsonRecord& record) : record_(record) {}

  FieldReader& string(std::size_t field, std::string& out);
  FieldReader& optional_string(std::size_t field, std::optional<std::string>& out);
  FieldReader& u64(std::size_t field, std::uint64_t& out);
  FieldReader& optional_u64(std::size_t field, std::optional<std::uint64_t>& out);
  /// A title value, kept exactly as read; absent gives null unless `required`.
  FieldReader& title(std::size_t field, Json& out, bool required);
  /// A required field read by `read(const Json&) -> Result<T>`.
  template <class T, class Read>
  FieldReader& nested(std::size_t field, T& out, Read read) {
    if (!error_) {
      auto value = record_.required(field);
      if (!value) return failed(value.error());
      auto item = read(**value);
      if (!item) return failed(item.error());
      out = std::move(*item);
    }
    return *this;
  }

  [[nodiscard]] const std::optional<Error>& error() const noexcept { return error_; }

 private:
  template <class T>
  FieldReader& take(Result<T> result, T& out) {
    if (!result) return failed(result.error());
    out = std::move(*result);
    return *this;
  }
  FieldReader& failed(Error error) {
    error_ = std::move(error);
    return *this;
  }

  const JsonRecord& record_;
  std::optional<Error> error_;
};

/// Reads every element of `array` with `read(const Json&) -> Result<T>`; the first failure
/// ends the reading.
template <class T, class Read>
Result<std::vector<T>> read_elements(const JsonArray& array, Read read) {
  std::vector<T> out;
  out.reserve(array.size());
  for (const Json& element : array) {
    auto item = read(element);
    if (!item) return fail(item.error());
    out.push_back(std::move(*item));
  }
  return out;
}

/// A reader of field `field` of `record` as a list, each element read by `read`; for
/// `FieldReader::nested`. A value that is no array fails with the field's type error
/// ("expected a sequence").
template <class T, class Read>
auto list_of(const JsonRecord& record, std::size_t field, Read read) {
  return [&record, field, read](const Json& value) -> Result<std::vector<T>> {
    const JsonArray* array = value.if_array();
    if (array == nullptr) return fail(record.type_error(field, "a sequence"));
    return read_elements<T>(*array, read);
  };
}

/// Reads a JSON object into `Map` with `read` for each value; a repeated key keeps the last
/// value (the parsed object already holds it). `field`, when given, names the field in the
/// type error.
template <class Map, class Read>
Result<Map> read_record_map(const Json& value, Read read, std::string_view field = {}) {
  const JsonObject* object = value.if_object();
  if (object == nullptr) {
    std::string message = "invalid type: " + std::string(json_kind_name(value)) + ", expected a map";
    if (!field.empty()) message += " for field `" + std::string(field) + "`";
    return fail(std::move(message));
  }
  Map out;
  for (const auto& [key, entry] : *object) {
    auto item = read(entry);
    if (!item) return fail(item.error());
    out.insert_or_assign(key, std::move(*item));
  }
  return out;
}

}  // namespace velmora::offline
