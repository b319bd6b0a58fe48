#include "core/src/saves/save_scan.hpp"

#include <algorithm>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/src/saves/save_decoder.hpp"
#include "core/src/saves/zip_saves.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::optional<UtcTime> last_change(const fs::path& path) {
  std::error_code error;
  auto written = fs::last_write_time(path, error);
  if (error) return std::nullopt;
  return std::chrono::floor<std::chrono::milliseconds>(std::chrono::file_clock::to_sys(written));
}

// Reads at most `expected` + 1 bytes, so a file that grew since its size was taken shows
// up as too long instead of being cut.
std::optional<Bytes> read_prefix(std::ifstream& in, std::size_t expected) {
  Bytes bytes(expected + 1);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

}  // namespace

bool is_skipped_save_folder(std::string_view name) noexcept {
  return std::find(kSkippedSaveFolders.begin(), kSkippedSaveFolders.end(), name) != kSkippedSaveFolders.end();
}

bool has_zip_signature(ByteView bytes) noexcept {
  return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 3 && bytes[3] == 4;
}

std::string_view name_folder(std::string_view name) noexcept {
  auto last = name.find_last_of("/\\");
  return last == std::string_view::npos ? std::string_view() : name.substr(0, last);
}

void scan_save_folder(ScanResult& result, std::optional<Release> hint, const fs::path& folder, unsigned depth) {
  if (depth > kMaxScanDepth) return;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    entries.push_back(*it);
  }
  // Name order, so that a scan of the same tree always merges in the same order.
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
  for (const fs::directory_entry& entry : entries) {
    auto own = entry.symlink_status(error);
    if (error) continue;
    if (fs::is_symlink(own)) {
      // A link to a folder could lead out of the tree or round in a circle: never followed.
      if (fs::is_directory(entry.status(error)) || error) continue;
      scan_save_file(result, hint, entry.path());
    } else if (fs::is_directory(own)) {
      if (is_skipped_save_folder(entry.path().filename().string())) continue;
      scan_save_folder(result, hint, entry.path(), depth + 1);
    } else if (fs::is_regular_file(own)) {
      scan_save_file(result, hint, entry.path());
    }
  }
}

void scan_save_file(ScanResult& result, std::optional<Release> hint, const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::uint8_t head[4] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  auto modified = last_change(path);
  if (in.gcount() == 4 && has_zip_signature(head)) {
    in.close();
    scan_zip_file(result, hint, path, modified);
    return;
  }
  auto size = fs::file_size(path, error);
  if (error || size > kMaxSaveBytes) return;
  in.clear();
  in.seekg(0);
  auto bytes = read_prefix(in, static_cast<std::size_t>(size));
  if (!bytes || bytes->size() > size) return;
  SaveSource source{path.string(), path.parent_path().string(), modified, hint};
  decode_game_save(result, *bytes, source);
}

void scan_save_blob(ScanResult& result, std::optional<Release> hint, ByteView bytes, std::string_view name,
                    std::optional<UtcTime> modified) {
  if (has_zip_signature(bytes)) {
    scan_zip_bytes(result, hint, bytes, name, modified);
    return;
  }
  SaveSource source{std::string(name), std::string(name_folder(name)), modified, hint};
  decode_game_save(result, bytes, source);
}

}  // namespace velmora
