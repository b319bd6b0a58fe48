#include "core/src/saves/proto_wire.hpp"

namespace velmora {
namespace {

// A varint holds at most 10 bytes, and the tenth may only carry the 64th bit.
Result<std::uint64_t> read_varint(ByteView data, std::size_t& at) {
  std::uint64_t value = 0;
  for (int shift = 0; shift < 70; shift += 7) {
    if (at >= data.size()) return fail("truncated");
    std::uint8_t byte = data[at++];
    if (shift == 63 && byte > 1) return fail("varint");
    value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return value;
  }
  return fail("varint");
}

}  // namespace

Result<std::optional<ProtoField>> read_proto_field(ByteView data, std::size_t& position) {
  if (position >= data.size()) return std::optional<ProtoField>{};
  std::size_t at = position;
  auto key = read_varint(data, at);
  if (!key) return fail(key.error());
  ProtoField field;
  field.number = *key >> 3;
  if (field.number == 0) return fail("field");
  std::size_t remaining = 0;
  switch (*key & 7) {
    case 0: {
      auto value = read_varint(data, at);
      if (!value) return fail(value.error());
      field.type = WireType::varint;
      field.varint = *value;
      break;
    }
    case 1:
      field.type = WireType::fixed64;
      if (data.size() - at < 8) return fail("truncated");
      at += 8;
      break;
    case 2: {
      auto length = read_varint(data, at);
      if (!length) return fail(length.error());
      remaining = data.size() - at;
      if (*length > remaining) return fail("truncated");
      field.type = WireType::bytes;
      field.bytes = data.subspan(at, static_cast<std::size_t>(*length));
      at += static_cast<std::size_t>(*length);
      break;
    }
    case 5:
      field.type = WireType::fixed32;
      if (data.size() - at < 4) return fail("truncated");
      at += 4;
      break;
    default:
      return fail("wire_type");
  }
  position = at;
  return std::optional<ProtoField>{field};
}

}  // namespace velmora
