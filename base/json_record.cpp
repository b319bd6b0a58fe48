/*
 * Turns a parsed JSON value into a record whose fields are looked up by their index in a caller's
 * field list. A record is opened first, from an object matched by key or an array matched by
 * position, and the getters then read fields from it. It holds pointers into the JSON value rather
 * than copies, so that value must outlive the record and stay unmodified. Failures come back as
 * error results whose wording depends on which of the two forms was opened.
 */
#include "base/json_record.hpp"

namespace velmora {

namespace {

// Adds the prefix just once: both "Point" and "struct Point" give "struct Point".
std::string record_text(std::string_view name) {
  if (name.starts_with("struct ")) return std::string(name);
  return "struct " + std::string(name);
}

std::string length_error(std::size_t length, const std::string& record, std::size_t fields) {
  return "invalid length " + std::to_string(length) + ", expected " + record + " with " +
         std::to_string(fields) + " elements";
}

}  // namespace

std::string_view json_kind_name(const Json& value) noexcept {
  switch (value.kind()) {
    case Json::Kind::null:
      return "null";
    case Json::Kind::boolean:
      return "boolean";
    case Json::Kind::number:
      return "number";
    case Json::Kind::string:
      return "string";
    case Json::Kind::array:
      return "array";
    case Json::Kind::object:
      return "map";
  }
  // Reached only if the kind matches none of the cases above, so that each path returns a name.
  return "null";
}

Result<JsonRecord> JsonRecord::open(const Json& value, std::span<const std::string_view> fields,
                                    std::string_view record_name) {
  return open(value, fields, record_name, 0);
}

// An array may leave out trailing fields down to `min_array_length`. With three fields and a
// minimum of 2, two elements are accepted and the third field gets no value, while one element
// fails with "invalid length 1".
Result<JsonRecord> JsonRecord::open(const Json& value, std::span<const std::string_view> fields,
                                    std::string_view record_name, std::size_t min_array_length) {
  if (const JsonObject* object = value.if_object()) {
    // The parser keeps the last of repeated keys; a record refuses a repeated field
    // outright. Repeated keys that are not fields are skipped like any unknown key.
    for (const std::string& key : object->repeated_keys()) {
      for (std::string_view field : fields) {
        if (field == key) return fail("duplicate field `" + key + "`");
      }
    }
    JsonRecord record(fields, false, record_text(record_name));
    for (const auto& [key, member] : *object) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i] == key) {
          record.values_[i] = &member;
          break;
        }
      }
    }
    return record;
  }
  if (const JsonArray* array = value.if_array()) {
    JsonRecord record(fields, true, record_text(record_name));
    // The upper bound also keeps the loop below from indexing past the field list.
    if (array->size() > fields.size() || array->size() < min_array_length) {
      return fail(length_error(array->size(), record.record_, fields.size()));
    }
    record.array_length_ = array->size();
    for (std::size_t i = 0; i < array->size(); ++i) record.values_[i] = &(*array)[i];
    return record;
  }
  return fail("invalid type: " + std::string(json_kind_name(value)) + ", expected " +
              record_text(record_name));
}

// What an absent field reports depends on the form: an array gives its own length against the
// field count, an object names the field.
Result<const Json*> JsonRecord::required(std::size_t field) const {
  if (const Json* v = get(field)) return v;
  if (array_form_) return fail(length_error(array_length_, record_, fields_.size()));
  return fail("missing field `" + std::string(fields_[field]) + "`");
}

Error JsonRecord::type_error(std::size_t field, std::string_view what) const {
  const Json* v = get(field);
  return "invalid type: " + std::string(v ? json_kind_name(*v) : "null") + ", expected " +
         std::string(what) + " for field `" + std::string(fields_[field]) + "`";
}

Result<std::string> JsonRecord::string(std::size_t field) const {
  auto v = required(field);
  if (!v) return fail(v.error());
  if (const std::string* s = (*v)->if_string()) return *s;
  return fail(type_error(field, "a string"));
}

Result<std::uint64_t> JsonRecord::u64(std::size_t field) const {
  auto v = required(field);
  if (!v) return fail(v.error());
  // A number that `if_u64` declines fails here too, and reads "invalid type: number, expected
  // u64".
  if (auto n = (*v)->if_u64()) return *n;
  return fail(type_error(field, "u64"));
}

Result<std::int64_t> JsonRecord::i64(std::size_t field) const {
  auto v = required(field);
  if (!v) return fail(v.error());
  if (auto n = (*v)->if_i64()) return *n;
  return fail(type_error(field, "i64"));
}

Result<bool> JsonRecord::boolean(std::size_t field) const {
  auto v = required(field);
  if (!v) return fail(v.error());
  if (auto b = (*v)->if_bool()) return *b;
  return fail(type_error(field, "a boolean"));
}

Result<std::optional<std::string>> JsonRecord::optional_string(std::size_t field) const {
  const Json* v = get(field);
  // An absent field and an explicit null both give an empty optional, not an error; a value of
  // another type still fails.
  if (!v || v->is_null()) return std::optional<std::string>();
  if (const std::string* s = v->if_string()) return std::optional<std::string>(*s);
  return fail(type_error(field, "a string"));
}

Result<std::optional<std::uint64_t>> JsonRecord::optional_u64(std::size_t field) const {
  const Json* v = get(field);
  if (!v || v->is_null()) return std::optional<std::uint64_t>();
  if (auto n = v->if_u64()) return std::optional<std::uint64_t>(*n);
  return fail(type_error(field, "u64"));
}

}  // namespace velmora
