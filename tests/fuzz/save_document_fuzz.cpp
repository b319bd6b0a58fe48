// One save blob as the import reads it (a picked file, a backup's file, an archive entry):
// the save decoder, then the blob scan that also takes ZIP archives. The first byte picks a
// release hint; the documents found must be readable accounts.
#include <cstddef>
#include <cstdint>

#include "core/src/saves/save_decoder.hpp"
#include "core/src/saves/save_scan.hpp"
#include "core/src/saves/scan_result.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;
using namespace velmora;

namespace {

std::optional<Release> hint_of(std::uint8_t byte) {
  switch (byte % 4) {
    case 0: return Release::intl_official;
    case 1: return Release::intl_store;
    case 2: return Release::jp;
    default: return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView bytes(data + 1, size - 1);
  const auto modified = UtcTime(std::chrono::milliseconds(1'700'000'000'000));
  ScanResult decoded = new_scan_result();
  decode_game_save(decoded, bytes, SaveSource{"files/save.json", "files", modified, hint_of(data[0])});
  ScanResult scanned = new_scan_result();
  scan_save_blob(scanned, hint_of(data[0]), bytes, "picked/save.json", modified);
  if (!has_zip_signature(bytes)) check(scanned.accounts.size() == decoded.accounts.size());
  return 0;
}
