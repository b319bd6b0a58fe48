#include "core/src/saves/zip_saves.hpp"

#include <zip.h>

#include <memory>
#include <string>

#include "core/src/saves/save_decoder.hpp"
#include "core/src/saves/save_scan.hpp"

namespace velmora {
namespace {

struct ZipCloser {
  void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
  void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};

// Archives made on Windows may separate with a backslash, as `name_folder` allows; so here too.
bool under_skipped_folder(std::string_view entry) {
  std::string_view folders = name_folder(entry);
  while (!folders.empty()) {
    auto slash = folders.find_first_of("/\\");
    if (is_skipped_save_folder(folders.substr(0, slash))) return true;
    if (slash == std::string_view::npos) break;
    folders.remove_prefix(slash + 1);
  }
  return false;
}

// Reads one entry whole, refusing it once it passes the limit: the size in the central
// directory is the archive's word, not a promise.
std::optional<Bytes> read_entry(zip_t* archive, zip_uint64_t index, std::size_t declared) {
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, index, 0));
  if (!file) return std::nullopt;  // encrypted, unknown method, damaged
  Bytes bytes;
  bytes.reserve(declared);
  std::uint8_t chunk[64 * 1024];
  while (true) {
    zip_int64_t got = zip_fread(file.get(), chunk, sizeof chunk);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    if (bytes.size() + static_cast<std::size_t>(got) > kMaxSaveBytes) return std::nullopt;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

// An entry's source: path "<archive>/<entry>", label "<archive>/<entry folder>", so the
// files of one folder of the archive share a label as they would on disk.
void scan_archive(ScanResult& result, std::optional<Release> hint, zip_t* archive, std::string_view archive_name,
                  std::optional<UtcTime> modified) {
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) continue;
    std::string_view entry = stat.name;
    if (entry.empty() || entry.back() == '/' || under_skipped_folder(entry)) continue;
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > kMaxSaveBytes) continue;
    auto bytes = read_entry(archive, index, (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0);
    if (!bytes) continue;
    SaveSource source;
    source.path = std::string(archive_name) + "/" + std::string(entry);
    source.name = std::string(archive_name) + "/" + std::string(name_folder(entry));
    source.modified = modified;
    if ((stat.valid & ZIP_STAT_MTIME) && stat.mtime > 0) {
      source.modified = UtcTime{std::chrono::seconds{stat.mtime}};
    }
    source.release = hint;
    decode_game_save(result, *bytes, source);
  }
}

}  // namespace

void scan_zip_file(ScanResult& result, std::optional<Release> hint, const std::filesystem::path& path,
                   std::optional<UtcTime> modified) {
  int error = 0;
  ZipArchive archive(zip_open(path.c_str(), ZIP_RDONLY, &error));
  if (!archive) return;
  scan_archive(result, hint, archive.get(), path.string(), modified);
}

void scan_zip_bytes(ScanResult& result, std::optional<Release> hint, ByteView bytes, std::string_view name,
                    std::optional<UtcTime> modified) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return;
  }
  ZipArchive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) zip_source_free(source);
  zip_error_fini(&error);
  if (archive) scan_archive(result, hint, archive.get(), name, modified);
}

}  // namespace velmora
