#pragma once
// Scanning folders, files and in-memory blobs for saves. None of these fail: whatever
// cannot be read only leaves the scan emptier.
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/crypto.hpp"  // ByteView
#include "core/src/saves/scan_result.hpp"

namespace velmora {

/// Deepest folder level `scan_save_folder` reads: the picked folder is level 0, so files
/// in folders of levels 0 to 7 are read and a folder at level 8 is not entered.
inline constexpr unsigned kMaxScanDepth = 7;

/// Folder names never entered, in folders and in archives: the game's engine caches,
/// downloaded asset bundles and the app container's system folders, which hold no saves
/// (the same names the iPhone backup reader passes over). Exact, case-sensitive.
inline constexpr std::array<std::string_view, 6> kSkippedSaveFolders{
    "Library", "tmp", "EncryptedBundles", "Addressables", "UnityCache", "il2cpp"};

bool is_skipped_save_folder(std::string_view name) noexcept;

/// The ZIP local-file-header signature "PK\x03\x04" at the start of `bytes`.
bool has_zip_signature(ByteView bytes) noexcept;

/// Scans `folder` at level `depth` and its sub-folders (see `kMaxScanDepth`), in name order,
/// passing over the skipped folder names and symbolic links to folders, and hands every
/// file to `scan_save_file`.
void scan_save_folder(ScanResult& result, std::optional<Release> hint, const std::filesystem::path& folder,
                      unsigned depth);

/// Scans one file: a ZIP archive (by its signature, whatever its size) has each entry of
/// at most `kMaxSaveBytes` decoded as a save; any other file of at most `kMaxSaveBytes` is
/// decoded as one save. Source: the file's path, its folder as the label, its last change.
void scan_save_file(ScanResult& result, std::optional<Release> hint, const std::filesystem::path& path);

/// The same for a file already in memory under `name`: at least 4 bytes with the ZIP
/// signature are read as an archive, anything else as one save. The label is the folder
/// part of `name` (empty for a bare file name), so files picked together join one account.
void scan_save_blob(ScanResult& result, std::optional<Release> hint, ByteView bytes, std::string_view name,
                    std::optional<UtcTime> modified);

/// The folder part of a '/'- or '\\'-separated name: up to, not including, the last
/// separator; empty when there is none.
std::string_view name_folder(std::string_view name) noexcept;

}  // namespace velmora
