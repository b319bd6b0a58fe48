// The signed story-player manifest the site serves, checked against a fixed test key (the
// seeds are signed with its secret half, which is not kept). The first byte picks: 0 the
// publisher key reader, anything else the signed document.
#include <cstddef>
#include <cstdint>

#include "app/src/offline/player_manifest.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;
using namespace velmora::offline;

namespace {

constexpr std::string_view kTestKey = "RWS0L/h+cGtDmigshDK29AYomqDmtg7+NSC/KAbmNodbo6H2Ccw64SDH";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto text = velmora::fuzz::as_text(data + 1, size - 1);
  if (data[0] == 0) {
    (void)parse_player_manifest_key(text);
    return 0;
  }
  static const auto key = parse_player_manifest_key(kTestKey).value();
  auto player = read_signed_player(text, key);
  if (player) check(is_offered_player(*player));
  return 0;
}
