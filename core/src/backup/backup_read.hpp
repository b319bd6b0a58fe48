#pragma once
// Reading the game's save files out of one iPhone backup folder: the file database
// "Manifest.db" (decrypted into a temporary folder first for an encrypted backup) selects
// the rows of the game's app domains, and every file that passes the filters goes to the
// save decoder.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "base/runtime.hpp"
#include "core/src/backup/keybag.hpp"
#include "core/src/saves/scan_result.hpp"

namespace velmora {

/// Largest stored file read: 16 MiB of save plus one AES block of padding.
inline constexpr std::uint64_t kMaxBackupStoredBytes = 16'777'232;

/// Fills `scan` from the backup at `folder`. An absent or empty password counts as the
/// empty text; an unencrypted backup ignores it. Nothing is written into the backup folder:
/// the database is opened immutable, or, when a write-ahead log lies beside it, read from a
/// temporary copy of the two.
/// Errors: `Unreadable`, `WrongPassword` (see keybag.hpp); a single file that cannot be read
/// or decrypted is skipped. Blocking.
std::expected<void, BackupReadError> read_ios_backup(const std::filesystem::path& folder,
                                                     const std::optional<std::string>& password, ScanResult& scan);

/// `read_ios_backup` on a new scan as one job on the blocking pool.
Task<std::expected<ScanResult, BackupReadError>> read_ios_backup_task(std::filesystem::path folder,
                                                                      std::optional<std::string> password);

}  // namespace velmora
