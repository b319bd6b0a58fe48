/*
 * Converts the two chapter maps between JSON and ordered maps. Reading hands `read_record_map` one
 * record reader per value type; writing walks the map and emits each entry as an object with named
 * fields. Both directions must agree on field names and order, since a record may also arrive as a
 * plain array.
 */
#include "app/src/offline/resource_maps.hpp"

#include "app/src/offline/record_form.hpp"

namespace velmora::offline {
namespace {

// Positions here are the indexes given to `FieldReader`: 0 is bytes and 1 is mediaType, so
// reordering this list means changing `read_object` too.
constexpr std::string_view kObjectFields[] = {"bytes", "mediaType"};
constexpr std::string_view kReferenceFields[] = {"sha256", "selector"};
constexpr RecordShape kObjectShape{kObjectFields, "struct Object", 2};
constexpr RecordShape kReferenceShape{kReferenceFields, "struct Reference", 2};

Result<Object> read_object(const Json& value) {
  auto record = open_record(value, kObjectShape);
  if (!record) return fail(record.error());
  Object object;
  FieldReader read(*record);
  read.u64(0, object.bytes).string(1, object.media_type);
  // One check after the chain covers both fields; on an error the partly filled `object` is
  // dropped.
  if (read.error()) return fail(*read.error());
  return object;
}

Result<Reference> read_reference(const Json& value) {
  auto record = open_record(value, kReferenceShape);
  if (!record) return fail(record.error());
  Reference reference;
  FieldReader read(*record);
  read.string(0, reference.sha256).optional_string(1, reference.selector);
  if (read.error()) return fail(*read.error());
  return reference;
}

}  // namespace

Result<ObjectMap> deserialize_object_map(const Json& value) {
  return read_record_map<ObjectMap>(value, read_object);
}

Result<ReferenceMap> deserialize_reference_map(const Json& value) {
  return read_record_map<ReferenceMap>(value, read_reference);
}

void write_object_map(JsonWriter& writer, const ObjectMap& objects) {
  writer.begin_object();
  for (const auto& [digest, object] : objects) {
    writer.key(digest);
    writer.begin_object().member("bytes", object.bytes).member("mediaType", object.media_type).end_object();
  }
  writer.end_object();
}

void write_reference_map(JsonWriter& writer, const ReferenceMap& resources) {
  writer.begin_object();
  for (const auto& [name, reference] : resources) {
    writer.key(name);
    // The selector key is written even when there is none, so a reference with only the digest
    // "ab" becomes {"sha256":"ab","selector":null}.
    writer.begin_object().member("sha256", reference.sha256).key("selector");
    if (reference.selector) {
      writer.string(*reference.selector);
    } else {
      writer.null();
    }
    writer.end_object();
  }
  writer.end_object();
}

std::string write_resources(const ReferenceMap& resources) {
  std::string out;
  JsonWriter writer(out);
  write_reference_map(writer, resources);
  return out;
}

}  // namespace velmora::offline
