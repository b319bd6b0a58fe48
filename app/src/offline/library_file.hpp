#pragma once
// The offline library document "library.json": installed chapters, story-player versions in
// their three roles, stored catalogs and the download queue.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/offline/catalog_records.hpp"
#include "app/src/offline/download_job.hpp"
#include "app/src/offline/player_record.hpp"
#include "app/src/offline/resource_maps.hpp"
#include "base/error.hpp"

namespace velmora::offline {

/// One installed chapter; its key in the library is server + "/" + package id.
struct Chapter {
  std::string server;
  std::string release_id;
  Package package;
  ReferenceMap resources;
  ObjectMap objects;

  friend bool operator==(const Chapter&, const Chapter&) = default;
};

using ChapterMap = std::map<std::string, Chapter, std::less<>>;
using CatalogMap = std::map<std::string, Catalog, std::less<>>;

struct Library {
  std::optional<Player> active;    // in use, confirmed by a successful start
  std::optional<Player> previous;  // active before the last confirmation
  std::optional<Player> pending;   // installed, not yet started successfully
  std::optional<std::string> rejected;  // digest of the last pending version that failed to start
  ChapterMap chapters;
  CatalogMap catalogs;
  std::vector<DownloadJob> queue;
  bool queue_paused = false;

  friend bool operator==(const Library&, const Library&) = default;
};

/// The chapter key: server, "/", chapter (package) id.
std::string chapter_key(std::string_view server, std::string_view chapter);

Result<Chapter> deserialize_chapter(const Json& value);

/// Reads a library document by the file's reading rules (object or array form, unknown keys
/// skipped, a repeated known key failing, nothing but white space after the value). Jobs
/// stored as "downloading" come back "queued". Errors: the JSON reader's messages.
Result<Library> parse_library(std::string_view text);

/// The compact document that `save_library` writes: eight keys in order, maps in key order,
/// empty optional members left out as the records say.
std::string library_document(const Library& library);
/// Replaces the file at `target` with the library document, as `write_file_atomic` does, its
/// text handed to the file in pieces while the rest is written. Errors: the file-system text.
Result<void> write_library_file(const std::filesystem::path& target, const Library& library);

/// The file name of the library document in the offline root.
inline constexpr std::string_view kLibraryFileName = "library.json";
/// Prefix of a library document that could not be read and was kept aside.
inline constexpr std::string_view kUnreadableLibraryPrefix = "library.unreadable-";

/// Reads "library.json" in `root`; never fails: a missing file gives the empty library.
///
/// A file that exists but cannot be read or does not pass the reading rules also gives the
/// empty library, but it is first renamed aside to "library.unreadable-<UTC time>.json" so
/// that the next save cannot overwrite it, and any document kept aside before it is then
/// removed: only the newest one is kept for a recovery by hand.
Library load_library(const std::filesystem::path& root);

/// True while the clean-ups of stored objects and player folders must keep everything: `root`
/// holds a library document kept aside by `load_library` (the chapters that own those files
/// are only recorded there) and no library has been saved since. Keeping a document aside
/// moves "library.json" away and only a whole save puts it back, so the rule is: a kept
/// document and no "library.json". Once a library is saved the saved one is in force and the
/// clean-ups run again; the kept document stays.
bool unreadable_library_holds_cleanup(const std::filesystem::path& root);

}  // namespace velmora::offline
