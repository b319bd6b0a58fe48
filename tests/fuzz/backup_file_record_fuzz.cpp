// A backup file's record (the keyed archive in the "file" column of "Manifest.db") and the
// decryption of a stored file with the key it names. Parts: the record, then the file's
// stored bytes.
#include <cstddef>
#include <cstdint>

#include "core/src/backup/backup_file_record.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;
using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split_parts(fuzz::as_text(data, size), 2);
  const BackupFileRecord record = parse_file_record(as_bytes(parts[0]));
  check(parse_file_record(std::nullopt).size == 0);
  const Bytes key(32, 0x5c);
  auto plain = decrypt_backup_file(key, as_bytes(parts[1]));
  check(plain.has_value() && plain->size() <= parts[1].size());
  check(!decrypt_backup_file(Bytes(16, 0), as_bytes(parts[1])).has_value());
  (void)record;
  return 0;
}
