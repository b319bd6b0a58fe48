#include "core/src/saves/save_scan.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/src/saves/save_decoder.hpp"
#include "core/src/saves/zip_saves.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The last change as `std::filesystem::last_write_time` gives it, to the millisecond. That
// clock counts nanoseconds in 64 bits, so a time from the year 2262 on has none (and so,
// alike, has one before 1678).
std::optional<UtcTime> last_change(const struct stat& status) {
  constexpr std::time_t kSecondsHeld = std::chrono::nanoseconds::max().count() / 1'000'000'000;
  const std::time_t seconds = status.st_mtim.tv_sec;
  if (seconds >= kSecondsHeld || seconds < -kSecondsHeld) return std::nullopt;
  return UtcTime{std::chrono::seconds{seconds}} + std::chrono::milliseconds{status.st_mtim.tv_nsec / 1'000'000};
}

// Reads until `size` bytes are in `out` or the file ends; false on a read error.
bool read_up_to(int fd, std::uint8_t* out, std::size_t size, std::size_t& got) {
  got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, out + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// What one opening of a file gives the scan. A file of at most `kMaxSaveBytes` is read
// whole: one byte more than its size is asked for, so a file that grew since its size was
// taken shows up as too long instead of being cut. Of a larger file only the first four
// bytes are read, enough to tell an archive.
struct OpenedFile {
  std::size_t size = 0;
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t length = 0;  // bytes read
  std::optional<UtcTime> modified;

  [[nodiscard]] ByteView content() const noexcept { return {bytes.get(), length}; }
};

std::optional<OpenedFile> read_opened(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  OpenedFile file;
  file.size = static_cast<std::size_t>(status.st_size);
  file.modified = last_change(status);
  const std::size_t wanted = file.size > kMaxSaveBytes ? 4 : file.size + 1;
  file.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(wanted);
  if (!read_up_to(fd, file.bytes.get(), wanted, file.length)) return std::nullopt;
  return file;
}

// One open and one status call per file: the type, size and time come from the open file.
// Not blocking, so a pipe put in the file's place meanwhile cannot stall the scan.
std::optional<OpenedFile> open_and_read(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<OpenedFile> file = read_opened(fd);
  ::close(fd);
  return file;
}

// `scan_save_file` for a path already known to name a regular file.
void scan_regular_file(ScanResult& result, std::optional<Release> hint, const fs::path& path) {
  const std::optional<OpenedFile> file = open_and_read(path);
  if (!file) return;
  if (has_zip_signature(file->content())) {
    // An archive of any size; one read whole is opened from memory.
    if (file->length <= file->size && file->size <= kMaxSaveBytes) {
      scan_zip_bytes(result, hint, file->content(), path.string(), file->modified);
    } else {
      scan_zip_file(result, hint, path, file->modified);
    }
    return;
  }
  if (file->size > kMaxSaveBytes || file->length > file->size) return;
  SaveSource source{path.string(), path.parent_path().string(), file->modified, hint};
  decode_game_save(result, file->content(), source);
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
  // Name order, so that a scan of the same tree always merges in the same order. The entries
  // share their folder, so their paths order as their texts do.
  std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
    return a.path().native() < b.path().native();
  });
  for (const fs::directory_entry& entry : entries) {
    // The type the listing gave, where the file system gives one: no status call per entry.
    error.clear();
    if (entry.is_symlink(error)) {
      // A link to a folder could lead out of the tree or round in a circle: never followed.
      const auto target = entry.status(error);
      if (!error && fs::is_regular_file(target)) scan_regular_file(result, hint, entry.path());
    } else if (error) {
      continue;
    } else if (entry.is_directory(error)) {
      if (is_skipped_save_folder(entry.path().filename().string())) continue;
      scan_save_folder(result, hint, entry.path(), depth + 1);
    } else if (!error && entry.is_regular_file(error)) {
      scan_regular_file(result, hint, entry.path());
    }
  }
}

void scan_save_file(ScanResult& result, std::optional<Release> hint, const fs::path& path) {
  std::error_code error;
  if (fs::is_regular_file(path, error)) scan_regular_file(result, hint, path);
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
