#pragma once
// A backup file's metadata (the "file" column of "Manifest.db", a keyed-archive property
// list) and the decryption of the file's stored bytes.
#include <cstdint>
#include <optional>

#include "base/crypto.hpp"
#include "core/src/saves/utc_time.hpp"

namespace velmora {

struct BackupFileRecord {
  /// The wrapped file key, without the four bytes of class in front of it.
  std::optional<Bytes> encryption_key;
  std::uint64_t size = 0;
  std::uint32_t protection_class = 0;
  std::optional<UtcTime> last_modified;
};

/// Reads the root object of the keyed archive; each field falls back on its own, and a
/// missing, unreadable or malformed archive is the empty record. Never fails.
BackupFileRecord parse_file_record(std::optional<ByteView> blob);

/// AES-256-CBC with a zero initialisation vector over the whole 16-byte blocks of
/// `encrypted` (a trailing partial block is dropped); well-formed padding is removed, bad
/// padding left in place. None when `key` is not 32 bytes.
std::optional<Bytes> decrypt_backup_file(ByteView key, ByteView encrypted);

}  // namespace velmora
