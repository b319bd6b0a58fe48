/*
 * Opens records against their shape and reads fields in a chain that carries its first error
 * along. Once `error_` is set, later reads leave both the record and their destinations alone, so
 * callers check `error()` once, after the chain.
 */
#include "app/src/offline/record_form.hpp"

namespace velmora::offline {

Result<JsonRecord> open_record(const Json& value, const RecordShape& shape) {
  return JsonRecord::open(value, shape.fields, shape.name, shape.min_array_length);
}

FieldReader& FieldReader::string(std::size_t field, std::string& out) {
  // Only the chosen branch is evaluated, so the record is not asked for this field after a
  // failure.
  return error_ ? *this : take(record_.string(field), out);
}

FieldReader& FieldReader::optional_string(std::size_t field, std::optional<std::string>& out) {
  return error_ ? *this : take(record_.optional_string(field), out);
}

FieldReader& FieldReader::u64(std::size_t field, std::uint64_t& out) {
  return error_ ? *this : take(record_.u64(field), out);
}

FieldReader& FieldReader::optional_u64(std::size_t field, std::optional<std::uint64_t>& out) {
  return error_ ? *this : take(record_.optional_u64(field), out);
}

FieldReader& FieldReader::title(std::size_t field, Json& out, bool required) {
  if (error_) return *this;
  const Json* value = record_.get(field);
  if (value == nullptr) {
    // `required` is called here just for the error it gives for an absent field.
    if (required) return failed(record_.required(field).error());
    out = Json();
    return *this;
  }
  out = *value;
  return *this;
}

}  // namespace velmora::offline
