// minisign public keys and signatures, as the updater and the player manifest read them.
// Parts: the key text, the signed data, the signature text. The signature is checked against
// the given key when it reads, else against a fixed test key.
#include <cstddef>
#include <cstdint>

#include "framework/src/services/minisign.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace velmora::framework;

namespace {

constexpr std::string_view kTestKey =
    "untrusted comment: minisign public key 9A436B707EF82FB4\n"
    "RWS0L/h+cGtDmigshDK29AYomqDmtg7+NSC/KAbmNodbo6H2Ccw64SDH\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = velmora::fuzz::split_parts(velmora::fuzz::as_text(data, size), 3);
  static const MinisignKey test_key = parse_minisign_key(kTestKey).value();
  auto key = parse_minisign_key(parts[0]);
  const MinisignKey& used = key ? *key : test_key;
  for (auto accepted : {MinisignAlgorithms::any, MinisignAlgorithms::prehashed_only}) {
    (void)verify_minisign(velmora::as_bytes(parts[1]), parts[2], used, accepted);
  }
  return 0;
}
