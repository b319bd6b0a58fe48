// The single-instance hand-off a later start sends over the local socket, and the deep link
// read from its arguments. A hand-off that reads must encode and read back the same.
#include <cstddef>
#include <cstdint>

#include "framework/src/services/deep_link.hpp"
#include "framework/src/services/single_instance.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;
using namespace velmora::framework;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto hand_off = decode_hand_off(velmora::fuzz::as_text(data, size));
  if (!hand_off) return 0;
  auto again = decode_hand_off(encode_hand_off(*hand_off));
  check(again.has_value() && again->args == hand_off->args && again->cwd == hand_off->cwd &&
        again->activation_token == hand_off->activation_token);
  (void)deep_link_from_args(hand_off->args, {"velmora"});
  return 0;
}
