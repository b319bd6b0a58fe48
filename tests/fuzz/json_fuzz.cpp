// The JSON reader under every document and reply: it must never crash, must honour its depth
// limit, must read a document cut into parts as it reads it whole, and what it accepts must
// write out and read back as the same value.
#include <cstddef>
#include <cstdint>

#include "base/json.hpp"
#include "base/json_fast_parse.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = velmora::fuzz::as_text(data, size);
  auto value = velmora::parse_json(text);
  auto strict = velmora::parse_json(text, {.reject_duplicate_keys = true, .max_depth = 16});
  // The strict reading accepts a subset of what the default one does.
  if (strict) check(value.has_value() && *strict == *value);
  // Large documents are parsed in parts on several threads; here every input is, cut
  // wherever it can be, and must give what the reader alone gives.
  static const velmora::json_detail::PartsPolicy every_cut{
      .min_document = 0, .min_part = 1, .min_block = 1, .threads = 3};
  if (auto in_parts = velmora::json_detail::parse_json_fast(text, {}, every_cut))
    check(value.has_value() && *in_parts == *value);
  if (!value) return 0;
  const std::string written = velmora::write_json(*value);
  auto again = velmora::parse_json(written);
  check(again.has_value() && *again == *value);
  check(velmora::write_json(*again) == written);
  return 0;
}
