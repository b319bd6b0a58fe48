// A DNS-over-HTTPS resolver's JSON answer, read for its A records.
#include <cstddef>
#include <cstdint>

#include "core/src/net/doh.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto body = velmora::fuzz::as_text(data, size);
  const auto addresses = velmora::net::parse_doh_answer(body);
  // Every address is the text of one "data" member of the answer.
  for (const auto& address : addresses) check(body.find(address.to_string()) != std::string_view::npos);
  return 0;
}
