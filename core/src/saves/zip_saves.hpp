#pragma once
// Saves inside ZIP archives (a zipped files folder, an app export), read with libzip.
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/crypto.hpp"  // ByteView
#include "core/src/saves/scan_result.hpp"

namespace velmora {

/// Decodes every entry of the archive at `path` that is a file of at most `kMaxSaveBytes`
/// and lies under no skipped folder name. An archive that does not open is passed over.
void scan_zip_file(ScanResult& result, std::optional<Release> hint, const std::filesystem::path& path,
                   std::optional<UtcTime> modified);

/// The same for an archive in memory; `name` stands for its path.
void scan_zip_bytes(ScanResult& result, std::optional<Release> hint, ByteView bytes, std::string_view name,
                    std::optional<UtcTime> modified);

}  // namespace velmora
