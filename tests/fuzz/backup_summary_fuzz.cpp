// The summary the import page lists for a backup folder: "Manifest.plist" and "Info.plist"
// (the two parts of the input) beside an empty "Manifest.db".
#include <cstddef>
#include <cstdint>

#include "core/src/backup/backup_discovery.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;
using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchDir scratch;
  const auto parts = fuzz::split_parts(fuzz::as_text(data, size), 2);
  const auto root = scratch.fresh();
  const auto folder = root / "backup";
  fuzz::write_file(folder / "Manifest.plist", parts[0]);
  fuzz::write_file(folder / "Info.plist", parts[1]);
  fuzz::write_file(folder / "Manifest.db", "");
  auto summary = read_backup_summary(folder);
  if (summary) check(write_json(backup_summary_json(*summary)).size() > 0);
  check(list_backup_folder(root).size() == (summary ? 1u : 0u));
  return 0;
}
