#pragma once
// The two maps of an installed chapter (and of a release manifest): resources (name to the
// `Reference` that holds it) and objects (digest to the stored `Object`). Both are ordered by
// the bytes of their keys, which is also the order they are written in.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/json.hpp"

namespace velmora::offline {

/// A stored file: its size and the media type it is served with ("bytes" comes first).
struct Object {
  std::uint64_t bytes = 0;
  std::string media_type;

  friend bool operator==(const Object&, const Object&) = default;
};

/// Which object holds a resource; with a selector, the resource is that top-level member of
/// the object read as JSON.
struct Reference {
  std::string sha256;
  std::optional<std::string> selector;

  friend bool operator==(const Reference&, const Reference&) = default;
};

// std::string orders by unsigned bytes (char_traits<char>::lt), the order the file needs.
using ObjectMap = std::map<std::string, Object, std::less<>>;
using ReferenceMap = std::map<std::string, Reference, std::less<>>;

/// Reads an object of digest to `Object` ({"bytes", "mediaType"} or [bytes, mediaType]).
/// A key named twice keeps its last value. Errors: the JSON reader's messages.
Result<ObjectMap> deserialize_object_map(const Json& value);
/// Reads an object of name to `Reference` ({"sha256", "selector"} or [sha256, selector]).
Result<ReferenceMap> deserialize_reference_map(const Json& value);

/// Writes each map as an object in key order; a reference without selector has "selector" null.
void write_object_map(JsonWriter& writer, const ObjectMap& objects);
void write_reference_map(JsonWriter& writer, const ReferenceMap& resources);
/// The compact text of a resources map.
std::string write_resources(const ReferenceMap& resources);

}  // namespace velmora::offline
