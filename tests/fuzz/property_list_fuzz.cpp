// Property lists (binary and XML) as the backup reader reads them: the dictionary reader,
// then every value reader on every node of the tree.
#include <plist/plist.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/src/backup/property_list.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;
using namespace velmora;

namespace {

void read_every_value(plist_t node, int depth) {
  (void)plist_text(node);
  (void)plist_bool(node);
  (void)plist_uint(node);
  (void)plist_uid(node);
  (void)plist_data(node);
  (void)plist_date(node);
  if (depth > 32) return;
  if (plist_get_node_type(node) == PLIST_DICT) {
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    for (;;) {
      // No key text: libplist asserts on a key holding U+0000 when it copies one out, and the
      // backup reader only ever looks members up by name.
      plist_t item = nullptr;
      plist_dict_next_item(node, iter, nullptr, &item);
      if (item == nullptr) break;
      read_every_value(item, depth + 1);
    }
    std::free(iter);
  } else if (plist_get_node_type(node) == PLIST_ARRAY) {
    const std::uint32_t count = plist_array_get_size(node);
    for (std::uint32_t i = 0; i < count; ++i) read_every_value(plist_array_get_item(node, i), depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto dict = parse_plist_dict(ByteView(data, size));
  if (!dict) return 0;
  check(plist_get_node_type(dict->get()) == PLIST_DICT);
  read_every_value(dict->get(), 0);
  return 0;
}
