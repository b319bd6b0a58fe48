// Feeds arbitrary bytes to the wire reader and walks nested messages the way the game-server
// readers do, checking that the reader never reads outside its input and always moves on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/src/saves/proto_wire.hpp"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

void walk(velmora::ByteView data, int depth) {
  std::size_t position = 0;
  while (true) {
    std::size_t before = position;
    auto field = velmora::read_proto_field(data, position);
    if (!field) {
      check(position == before);
      check(field.error() == "field" || field.error() == "wire_type" || field.error() == "truncated" ||
            field.error() == "varint");
      return;
    }
    if (!*field) {
      check(position == data.size());
      return;
    }
    check(position > before && position <= data.size());
    check((*field)->number != 0);
    if ((*field)->type == velmora::WireType::bytes) {
      velmora::ByteView slice = (*field)->bytes;
      check(slice.data() >= data.data() && slice.data() + slice.size() <= data.data() + data.size());
      if (depth < 8) walk(slice, depth + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  walk(velmora::ByteView(data, size), 0);
  return 0;
}
