#include "tests/support/plist_builder.hpp"

#include <cstdlib>

namespace velmora::testing {

plist_t plist_unix_date(std::int64_t unix_seconds) {
  return plist_new_date(static_cast<std::int32_t>(unix_seconds - 978'307'200), 0);
}

plist_t plist_bytes(ByteView bytes) {
  return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string plist_binary(plist_t node) {
  char* out = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(node, &out, &length);
  std::string text(out, length);
  std::free(out);
  plist_free(node);
  return text;
}

std::string plist_xml(plist_t node) {
  char* out = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(node, &out, &length);
  std::string text(out, length);
  std::free(out);
  plist_free(node);
  return text;
}

}  // namespace velmora::testing
