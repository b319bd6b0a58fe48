#include "app/src/offline/player_archive.hpp"

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

#include "app/src/offline/player_archive_entry.hpp"
#include "app/src/offline/scheme_path.hpp"
#include "base/files.hpp"
#include "base/utf8.hpp"

namespace velmora::offline {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCopyBuffer = 8192;
// One byte past the largest entry, so data longer than any allowed entry is still noticed.
constexpr std::uint64_t kCopyReadLimit = kPlayerEntryMaxBytes + 1;

/// The text of `error`, which is released.
std::string zip_error_text(zip_error_t& error) {
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::string zip_code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  return zip_error_text(error);
}

struct ArchiveClose {
  void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};
struct EntryClose {
  void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveClose>;
using EntryHandle = std::unique_ptr<zip_file_t, EntryClose>;

struct FileClose {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileClose>;

/// The entry's name as the ZIP format reads it: UTF-8 for entries flagged so (ill-formed
/// sequences replaced), code page 437 otherwise, the Info-ZIP Unicode Path field when present.
std::string entry_name(zip_t* archive, zip_uint64_t index) {
  const char* name = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
  return name == nullptr ? std::string() : utf8_lossy(name);
}

/// Copies the entry's data into `out` through one buffer; returns the bytes written.
Result<std::uint64_t> copy_entry(zip_file_t* entry, std::FILE* out) {
  char buffer[kCopyBuffer];
  std::uint64_t copied = 0;
  while (copied < kCopyReadLimit) {
    const std::uint64_t wanted = std::min<std::uint64_t>(sizeof buffer, kCopyReadLimit - copied);
    const zip_int64_t got = zip_fread(entry, buffer, wanted);
    if (got < 0) return fail(std::string(zip_file_strerror(entry)));
    if (got == 0) break;
    if (std::fwrite(buffer, 1, static_cast<std::size_t>(got), out) != static_cast<std::size_t>(got)) {
      return fail(errno_text());
    }
    copied += static_cast<std::uint64_t>(got);
  }
  return copied;
}

/// Unpacks entry `index` into `staging`, adding its declared size to `total`.
Result<void> extract_entry(zip_t* archive, zip_uint64_t index, const fs::path& staging, std::uint64_t& total) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0) return fail(std::string(zip_strerror(archive)));
  // The reader itself may know more methods than the two a player archive may use.
  if ((stat.valid & ZIP_STAT_COMP_METHOD) != 0 && stat.comp_method != ZIP_CM_STORE &&
      stat.comp_method != ZIP_CM_DEFLATE) {
    return fail(zip_code_text(ZIP_ER_COMPNOTSUPP));
  }
  EntryHandle entry(zip_fopen_index(archive, index, 0));
  if (!entry) return fail(std::string(zip_strerror(archive)));

  const std::string name = entry_name(archive, index);
  if (is_directory_entry_name(name)) return {};
  zip_uint8_t host = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &host, &attributes) != 0) {
    return fail(std::string(zip_strerror(archive)));
  }
  if (is_link_entry(host, attributes)) return fail("player_archive");
  if (!is_enclosed_entry_name(name)) return fail("player_archive");
  // Names are stored as they are, never percent-encoded; a "%" would be decoded by the
  // scheme path check and name another file than the one the player asks for.
  if (name.find('%') != std::string::npos) return fail("player_archive");
  auto relative = decode_scheme_path("/" + name);
  if (!relative) return fail(relative.error());

  const std::uint64_t declared = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
  if (!add_declared_size(total, declared, kPlayerEntryMaxBytes, kPlayerArchiveMaxBytes)) return fail("player_size");

  const fs::path target = staging / *relative;
  if (!target.has_parent_path()) return fail("player_path");
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  if (error) return fail(io_error_to_string(error));
  FileHandle out(std::fopen(target.c_str(), "wbe"));
  if (!out) return fail(errno_text());
  auto copied = copy_entry(entry.get(), out.get());
  if (!copied) return fail(copied.error());
  if (*copied != declared) return fail("player_size");
  // Buffered bytes are written here; a full disk can surface only now.
  if (std::fclose(out.release()) != 0) return fail(errno_text());
  return {};
}

}  // namespace

fs::path player_staging_path(const fs::path& destination) {
  fs::path staging = destination;
  staging.replace_extension("installing");
  return staging;
}

Result<void> extract_player_archive(const fs::path& archive, const fs::path& staging) {
  FileHandle file(std::fopen(archive.c_str(), "rbe"));
  if (!file) return fail(errno_text());
  zip_error_t error_code;
  zip_error_init(&error_code);
  zip_source_t* source = zip_source_filep_create(file.get(), 0, -1, &error_code);
  if (source == nullptr) return fail(zip_error_text(error_code));
  file.release();  // the source owns it now
  ArchiveHandle zip(zip_open_from_source(source, ZIP_RDONLY, &error_code));
  if (!zip) {
    zip_source_free(source);
    return fail(zip_error_text(error_code));
  }
  zip_error_fini(&error_code);

  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  if (count < 0) return fail(std::string(zip_strerror(zip.get())));
  if (static_cast<std::uint64_t>(count) > kPlayerArchiveMaxEntries) return fail("player_archive");

  std::error_code error;
  fs::create_directories(staging, error);
  if (error) return fail(io_error_to_string(error));

  std::uint64_t total = 0;
  for (zip_int64_t index = 0; index < count; ++index) {
    if (auto done = extract_entry(zip.get(), static_cast<zip_uint64_t>(index), staging, total); !done) return done;
  }
  for (const std::string_view name : kPlayerRequiredFiles) {
    if (!fs::is_regular_file(fs::symlink_status(staging / name, error))) return fail("player_entry");
  }
  return {};
}

Result<void> install_player_task(const fs::path& destination, const fs::path& archive) {
  const fs::path staging = player_staging_path(destination);
  std::error_code error;
  if (fs::exists(fs::symlink_status(staging, error))) {
    if (auto removed = remove_dir_all_path(staging); !removed) return removed;
  }

  Result<void> result = extract_player_archive(archive, staging);
  if (result) {
    fs::rename(staging, destination, error);
    if (!error) {
      fs::remove(archive, error);  // a leftover archive only costs space
      return {};
    }
    result = fail(io_error_to_string(error));
  }
  (void)remove_dir_all_path(staging);
  return result;
}

}  // namespace velmora::offline
