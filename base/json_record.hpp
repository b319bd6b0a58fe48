#pragma once
// Reading of the recurring JSON record form: either an object whose keys may come in any
// order (unknown keys skipped, a repeated field or a missing required field failing), or an
// array of the field values in declaration order (a longer array fails; a shorter one leaves
// the remaining fields absent).
//
//   static constexpr std::string_view kFields[] = {"schema", "version", "sha256", "bytes"};
//   auto r = JsonRecord::open(value, kFields, "Player");
//   if (!r) return fail(r.error());
//   auto schema = r->string(0);     // Result<std::string>
//   auto bytes = r->u64(3);         // Result<std::uint64_t>
//
// Messages follow one pattern so pages and tests can rely on them:
//   "invalid type: <kind>, expected <record>"   (neither object nor array)
//   "invalid length <n>, expected <record> with <m> elements"
//        (array form: longer than the field list, shorter than its required length, or
//        ending before a required field)
//   "duplicate field `<name>`"
//   "missing field `<name>`"
//   "invalid type: <kind>, expected <what> for field `<name>`"
// where <record> is "struct <record_name>" ("struct Catalog"; a name that already starts
// with "struct " is used as it is), <n> the array's length and <m> the number of fields.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace velmora {

/// Name of a value's kind in messages: "null", "boolean", "number", "string", "array", "map".
std::string_view json_kind_name(const Json& value) noexcept;

class JsonRecord {
 public:
  /// Opens `value` as a record with `fields`. The value and the field list must outlive the
  /// record. Fails on a wrong kind, an over-long array or a repeated field.
  static Result<JsonRecord> open(const Json& value, std::span<const std::string_view> fields,
                                 std::string_view record_name);
  /// As above; an array form shorter than `min_array_length` fails too (records whose array
  /// form must list every field up to a point, whatever the fields' own defaults).
  static Result<JsonRecord> open(const Json& value, std::span<const std::string_view> fields,
                                 std::string_view record_name, std::size_t min_array_length);

  /// The field's value, or nullptr when absent.
  [[nodiscard]] const Json* get(std::size_t field) const { return values_.at(field); }
  [[nodiscard]] bool has(std::size_t field) const { return get(field) != nullptr; }
  /// The field's value; when absent "missing field `<name>`" (object form) or "invalid
  /// length <n>, expected <record> with <m> elements" (array form).
  [[nodiscard]] Result<const Json*> required(std::size_t field) const;
  /// True when the record came in array form.
  [[nodiscard]] bool is_array_form() const noexcept { return array_form_; }

  // Typed required fields.
  [[nodiscard]] Result<std::string> string(std::size_t field) const;
  [[nodiscard]] Result<std::uint64_t> u64(std::size_t field) const;
  [[nodiscard]] Result<std::int64_t> i64(std::size_t field) const;
  [[nodiscard]] Result<bool> boolean(std::size_t field) const;
  // Typed optional fields: absent or null gives none; another kind fails.
  [[nodiscard]] Result<std::optional<std::string>> optional_string(std::size_t field) const;
  [[nodiscard]] Result<std::optional<std::uint64_t>> optional_u64(std::size_t field) const;

  /// "invalid type: <kind>, expected <what> for field `<name>`" for the field's value.
  [[nodiscard]] Error type_error(std::size_t field, std::string_view what) const;

 private:
  JsonRecord(std::span<const std::string_view> fields, bool array_form, std::string record)
      : fields_(fields),
        values_(fields.size(), nullptr),
        array_form_(array_form),
        record_(std::move(record)) {}

  std::span<const std::string_view> fields_;
  std::vector<const Json*> values_;
  bool array_form_;
  std::string record_;             // "struct <name>", for messages
  std::size_t array_length_ = 0;  // array form only
};

}  // namespace velmora
