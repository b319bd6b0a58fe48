// The keybag record of an encrypted backup: its reader, then the unlock with a password and
// the class-key unwrap (for keybags that ask for few key-derivation rounds).
#include <cstddef>
#include <cstdint>

#include "core/src/backup/keybag.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tests/fuzz/keybag_rounds.hpp"

using velmora::fuzz::check;
using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Keybag keybag = parse_keybag(ByteView(data, size));
  if (!fuzz::asks_few_rounds(keybag)) return 0;
  auto keys = unlock_keybag(keybag, "password");
  if (!keys) return 0;
  check(!keys->empty());
  for (const auto& [protection_class, key] : *keys) {
    const Bytes wrapped(40, 0xa5);
    (void)class_key_for(*keys, protection_class, wrapped);
    (void)aes_key_unwrap_checked(key, wrapped);
  }
  return 0;
}
