#include "plugins/device/src/save_tasks.hpp"

#include <system_error>

#include "core/src/saves/save_scan.hpp"

namespace velmora {

Task<ScanResult> scan_saves_task(std::filesystem::path path, std::optional<Release> hint) {
  auto job = [path = std::move(path), hint] {
    ScanResult scan = new_scan_result();
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      scan_save_folder(scan, hint, path, 0);
    } else if (std::filesystem::is_regular_file(path, error)) {
      scan_save_file(scan, hint, path);
    }
    return scan;
  };
  co_return co_await run_blocking(std::move(job));
}

Task<ScanResult> zip_import_task(std::vector<PickedFile> files, std::optional<Release> hint) {
  auto job = [files = std::move(files), hint] {
    ScanResult scan = new_scan_result();
    for (const auto& file : files) scan_save_blob(scan, hint, file.bytes, file.name, std::nullopt);
    return scan;
  };
  co_return co_await run_blocking(std::move(job));
}

}  // namespace velmora
