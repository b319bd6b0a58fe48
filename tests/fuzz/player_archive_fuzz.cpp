// A downloaded story-player archive unpacked into its staging folder: whatever the archive
// says, nothing may be written outside that folder and no link may be made in it.
#include <cstddef>
#include <cstdint>

#include "app/src/offline/player_archive.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;
using namespace velmora::offline;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static velmora::fuzz::ScratchDir scratch;
  const fs::path root = scratch.fresh();
  const fs::path archive = root / "player.zip";
  velmora::fuzz::write_file(archive, velmora::fuzz::as_text(data, size));
  const fs::path staging = player_staging_path(root / "players" / "version");
  auto extracted = extract_player_archive(archive, staging);
  if (extracted) {
    for (std::string_view name : kPlayerRequiredFiles) check(fs::is_regular_file(staging / name));
  }
  for (const auto& entry : fs::directory_iterator(root)) {
    check(entry.path() == archive || entry.path() == root / "players");
  }
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root / "players", error); !error && it != fs::end(it);
       it.increment(error)) {
    check(!it->is_symlink());
  }
  return 0;
}
