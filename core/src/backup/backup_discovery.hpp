#pragma once
// Finding iPhone backups on disk and reading the short summary the import page lists.
// Only "Manifest.plist" and "Info.plist" are read; the file database and data files of a
// backup are never opened here, so listing stays fast for backups of many gigabytes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/runtime.hpp"

namespace velmora {

/// One backup found; the field order is the key order of its JSON form.
struct IosBackupSummary {
  std::string path;
  std::optional<std::string> deviceName;
  std::optional<std::string> productType;
  /// Milliseconds since 1970-01-01T00:00:00Z.
  std::optional<std::uint64_t> date;
  bool encrypted = false;
};

/// {"path", "deviceName", "productType", "date", "encrypted"}; a missing field is null.
Json backup_summary_json(const IosBackupSummary& summary);

/// The standard backup folders of the current user: "APPDATA" joined with
/// "Apple Computer/MobileSync/Backup", then "USERPROFILE" joined with "Apple/MobileSync/Backup"
/// (a variable that is not set, or not an absolute path, gives no root).
std::vector<std::filesystem::path> ios_backup_roots();

/// The folder's summary, or none when it is not a backup (no regular file "Manifest.db", or no
/// "Manifest.plist" that reads as a dictionary).
std::optional<IosBackupSummary> read_backup_summary(const std::filesystem::path& folder);

/// The backups directly inside `root`, newest first, undated ones last (a stable order). A
/// root that cannot be listed gives nothing; entries that cannot be read are skipped.
std::vector<IosBackupSummary> list_backup_folder(const std::filesystem::path& root);

/// Every backup of every root, root by root. A root that is itself a backup contributes only
/// itself. No sort across roots and no removal of duplicates. Never fails.
std::vector<IosBackupSummary> list_ios_backups(const std::vector<std::filesystem::path>& roots);

/// `list_ios_backups` as one job on the blocking pool. Throws only when the job itself fails.
Task<std::vector<IosBackupSummary>> list_ios_backups_task(std::vector<std::filesystem::path> roots);

}  // namespace velmora
