// A ZIP archive of saves (a zipped files folder, an app export), in memory and as a file.
#include <cstddef>
#include <cstdint>

#include "core/src/saves/scan_result.hpp"
#include "core/src/saves/zip_saves.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;
using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchDir scratch;
  const ByteView bytes(data, size);
  ScanResult in_memory = new_scan_result();
  scan_zip_bytes(in_memory, Release::jp, bytes, "picked/saves.zip", std::nullopt);
  const auto path = scratch.fresh() / "saves.zip";
  fuzz::write_file(path, fuzz::as_text(data, size));
  ScanResult from_file = new_scan_result();
  scan_zip_file(from_file, Release::jp, path, std::nullopt);
  check(from_file.accounts.size() == in_memory.accounts.size());
  return 0;
}
