// The JSON reader under every document and reply: it must never crash, must honour its depth
// limit, and what it accepts must write out and read back as the same value.
#include <cstddef>
#include <cstdint>

#include "base/json.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = velmora::fuzz::as_text(data, size);
  auto value = velmora::parse_json(text);
  auto strict = velmora::parse_json(text, {.reject_duplicate_keys = true, .max_depth = 16});
  // The strict reading accepts a subset of what the default one does.
  if (strict) check(value.has_value() && *strict == *value);
  if (!value) return 0;
  const std::string written = velmora::write_json(*value);
  auto again = velmora::parse_json(written);
  check(again.has_value() && *again == *value);
  check(velmora::write_json(*again) == written);
  return 0;
}
