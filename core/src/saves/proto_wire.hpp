#pragma once
// The protocol-buffer wire reader: one field at a time over a byte slice, no copies.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/crypto.hpp"  // ByteView
#include "base/error.hpp"

namespace velmora {

enum class WireType : std::uint8_t { varint = 0, fixed64 = 1, bytes = 2, fixed32 = 5 };

/// One field. `varint` holds the value of a varint field; `bytes` the slice of a
/// length-delimited field (pointing into the input). Fixed fields are skipped and carry
/// no value.
struct ProtoField {
  std::uint64_t number = 0;
  WireType type = WireType::varint;
  std::uint64_t varint = 0;
  ByteView bytes;
};

/// Reads the field at `position` and moves `position` past it. None when `position` is at
/// the end. Errors (the position is then left as it was):
/// - "field": field number 0;
/// - "wire_type": wire types 3, 4, 6 and 7 (groups are not read);
/// - "truncated": the input ends inside the field;
/// - "varint": a varint longer than 64 bits.
Result<std::optional<ProtoField>> read_proto_field(ByteView data, std::size_t& position);

}  // namespace velmora
