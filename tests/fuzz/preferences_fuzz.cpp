// The data folder's "preferences.json" as the shell reads it, and a preference read and
// written over it: the file is an object afterwards whatever it held.
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "app/src/shell/preferences.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;
using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchDir scratch;
  const auto root = scratch.fresh();
  fuzz::write_file(root / shell::kPreferencesFile, fuzz::as_text(data, size));
  (void)shell::load_preferences(root);
  std::mutex lock;
  (void)shell::get_preference(lock, root, "locale");
  shell::set_preference(lock, root, "locale", Json("en"));
  check(shell::get_preference(lock, root, "locale") == Json("en"));
  return 0;
}
