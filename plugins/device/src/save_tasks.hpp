#pragma once
// The blocking-pool jobs of reading picked files and folders into a save scan.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/crypto.hpp"
#include "base/runtime.hpp"
#include "core/src/saves/scan_result.hpp"

namespace velmora {

/// A folder is scanned with its sub-folders, a regular file on its own; anything else (a
/// path that no longer exists) gives an empty scan. Never fails.
Task<ScanResult> scan_saves_task(std::filesystem::path path, std::optional<Release> hint);

struct PickedFile {
  Bytes bytes;
  std::string name;
};

/// Each picked file scanned from memory (ZIP archives by their signature), in order, without
/// a modified time. Never fails.
Task<ScanResult> zip_import_task(std::vector<PickedFile> files, std::optional<Release> hint);

}  // namespace velmora
