// A whole backup read: a folder built from the input's parts "Manifest.plist", "Info.plist",
// "Manifest.db" and one stored file (under the file id the seeds' databases use), read with
// a password. Keybags that ask for many key-derivation rounds are passed over.
#include <cstddef>
#include <cstdint>

#include "core/src/backup/backup_read.hpp"
#include "core/src/backup/keybag.hpp"
#include "core/src/backup/property_list.hpp"
#include "core/src/saves/scan_result.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tests/fuzz/keybag_rounds.hpp"

using velmora::fuzz::check;
using namespace velmora;

namespace {

constexpr std::string_view kFileId = "ab00000000000000000000000000000000000000";
bool few_rounds(std::string_view manifest) {
  auto dict = parse_plist_dict(as_bytes(manifest));
  if (!dict) return true;
  auto record = plist_data(plist_member(dict->get(), "BackupKeyBag"));
  if (!record) return true;
  return fuzz::asks_few_rounds(parse_keybag(*record));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchDir scratch;
  const auto parts = fuzz::split_parts(fuzz::as_text(data, size), 4);
  if (!few_rounds(parts[0])) return 0;
  const auto folder = scratch.fresh() / "backup";
  fuzz::write_file(folder / "Manifest.plist", parts[0]);
  fuzz::write_file(folder / "Info.plist", parts[1]);
  fuzz::write_file(folder / "Manifest.db", parts[2]);
  fuzz::write_file(folder / kFileId.substr(0, 2) / kFileId, parts[3]);
  ScanResult scan = new_scan_result();
  const auto read = read_ios_backup(folder, std::string("password"), scan);
  if (!read) check(!backup_read_error_code(read.error()).empty());
  return 0;
}
