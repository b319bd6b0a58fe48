// The update manifest served at the updater's endpoints, and version texts on their own
// (the manifest's "version", compared with the running one).
#include <compare>
#include <cstddef>
#include <cstdint>

#include "framework/src/services/semver.hpp"
#include "framework/src/services/update_manifest.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;
using namespace velmora::framework;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = velmora::fuzz::as_text(data, size);
  static const Version running = parse_version("0.4.3").value();
  if (auto manifest = parse_update_manifest(text)) {
    check(!manifest->url.empty() && !manifest->signature.empty());
    (void)compare_versions(manifest->version, running);
  }
  if (auto version = parse_version(text)) {
    check(compare_versions(*version, *version) == std::strong_ordering::equal);
    const auto order = compare_versions(*version, running);
    check(compare_versions(running, *version) == 0 <=> order);
  }
  return 0;
}
