#pragma once
// Which keybags the fuzz targets unlock: only those that ask for few key-derivation rounds.
// Real keybags ask for millions, which is the reader's right but leaves a fuzzer no time.
#include <cstdint>

#include "core/src/backup/keybag.hpp"

namespace velmora::fuzz {

inline constexpr std::uint32_t kMostKeybagRounds = 64;

inline bool asks_few_rounds(const Keybag& keybag) {
  for (const char* tag : {"ITER", "DPIC"}) {
    const auto found = keybag.header.find(tag);
    if (found != keybag.header.end() && keybag_integer(found->second) > kMostKeybagRounds) return false;
  }
  return true;
}

}  // namespace velmora::fuzz
