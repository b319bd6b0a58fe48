/*
 * Keeps the offline library as one JSON document and brings it back at start. Loading reads and
 * parses the file; a document that cannot be read or parsed is renamed aside and an empty library
 * takes its place, so the next save does not overwrite it. Saving streams the document in pieces
 * to a background writer and commits only after every piece has been written. The string form and
 * the file form share `write_library` and differ only in the `drain` step they pass, and
 * `unreadable_library_holds_cleanup` recognises the documents set aside by their name prefix.
 */
#include "app/src/offline/library_file.hpp"

#include <chrono>
#include <ctime>
#include <system_error>
#include <vector>

#include "app/src/offline/record_form.hpp"
#include "base/background_file_writer.hpp"
#include "base/files.hpp"

namespace velmora::offline {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kChapterFields[] = {"server", "releaseId", "package", "resources", "objects"};
// The order fixes the field numbers in `read_library`: 0 to 2 are the player slots, 3 is
// "rejected", 7 is "queue_paused". Moving a name means changing those numbers too.
constexpr std::string_view kLibraryFields[] = {"active",   "previous", "pending", "rejected",
                                               "chapters", "catalogs", "queue",   "queue_paused"};
constexpr RecordShape kChapterShape{kChapterFields, "struct Chapter", 5};
// An array that ends early leaves the remaining fields empty.
constexpr RecordShape kLibraryShape{kLibraryFields, "struct Library", 0};

// An absent field and an explicit null both mean an empty slot. A value that is there but does not
// read as a player is an error and not an empty slot, and it fails the whole library.
Result<std::optional<Player>> read_slot(const JsonRecord& record, std::size_t field) {
  const Json* value = record.get(field);
  if (value == nullptr || value->is_null()) return std::optional<Player>();
  auto player = deserialize_player(*value);
  if (!player) return fail(player.error());
  return std::optional<Player>(std::move(*player));
}

Result<std::vector<DownloadJob>> read_queue(const JsonRecord& record, std::size_t field, const Json& value) {
  const JsonArray* array = value.if_array();
  if (array == nullptr) return fail(record.type_error(field, "a sequence"));
  return read_elements<DownloadJob>(*array, deserialize_download_job);
}

// Each field is read into a fresh `Library`, and the first error ends the reading, so the caller
// never gets a partly filled one. Absent chapters, catalogs, queue or pause flag leave the member
// at its default.
Result<Library> read_library(const Json& value) {
  auto record = open_record(value, kLibraryShape);
  if (!record) return fail(record.error());
  Library library;
  auto active = read_slot(*record, 0);
  if (!active) return fail(active.error());
  library.active = std::move(*active);
  auto previous = read_slot(*record, 1);
  if (!previous) return fail(previous.error());
  library.previous = std::move(*previous);
  auto pending = read_slot(*record, 2);
  if (!pending) return fail(pending.error());
  library.pending = std::move(*pending);
  auto rejected = record->optional_string(3);
  if (!rejected) return fail(rejected.error());
  library.rejected = std::move(*rejected);
  if (const Json* chapters = record->get(4)) {
    auto map = read_record_map<ChapterMap>(*chapters, deserialize_chapter, "chapters");
    if (!map) return fail(map.error());
    library.chapters = std::move(*map);
  }
  if (const Json* catalogs = record->get(5)) {
    auto map = read_record_map<CatalogMap>(*catalogs, deserialize_catalog, "catalogs");
    if (!map) return fail(map.error());
    library.catalogs = std::move(*map);
  }
  if (const Json* queue = record->get(6)) {
    auto jobs = read_queue(*record, 6, *queue);
    if (!jobs) return fail(jobs.error());
    library.queue = std::move(*jobs);
  }
  if (const Json* paused = record->get(7)) {
    auto flag = paused->if_bool();
    // Tests whether the value is a boolean at all, not whether it is true; a stored false passes
    // and is copied on the next line.
    if (!flag) return fail(record->type_error(7, "a boolean"));
    library.queue_paused = *flag;
  }
  return library;
}

// An empty slot is written as null and its key is kept, unlike the optional fields of a job, which
// are left out.
void write_slot(JsonWriter& writer, std::string_view key, const std::optional<Player>& player) {
  writer.key(key);
  if (player) {
    write_player(writer, *player);
  } else {
    writer.null();
  }
}

void write_chapter(JsonWriter& writer, const Chapter& chapter) {
  writer.begin_object()
      .member("server", chapter.server)
      .member("releaseId", chapter.release_id)
      .key("package");
  write_package(writer, chapter.package);
  writer.key("resources");
  write_reference_map(writer, chapter.resources);
  writer.key("objects");
  write_object_map(writer, chapter.objects);
  writer.end_object();
}

// A generous guess of the document's length from the sizes of its maps alone, so the text
// is built in one allocation instead of a chain of doublings that copy and fault in about
// twice the final size. Room that stays unused is never touched, so it costs no memory.
std::size_t document_size_hint(const Library& library) {
  // With one chapter of 10 resources, 20 objects and 5 episodes, and no catalogs or jobs, the hint
  // is 1024 + 1024 + 192 * 30 + 256 * 5 = 9088 bytes. A wrong guess affects only allocation, never
  // the text.
  constexpr std::size_t kPerEntry = 192;  // a digest, a name or media type, the punctuation
  constexpr std::size_t kPerEpisode = 256;
  constexpr std::size_t kPerRecord = 1024;
  std::size_t hint = kPerRecord * (1 + library.catalogs.size() + library.queue.size());
  for (const auto& [key, chapter] : library.chapters) {
    hint += kPerRecord + kPerEntry * (chapter.resources.size() + chapter.objects.size()) +
            kPerEpisode * chapter.package.episodes.size();
  }
  return hint;
}

// The document text handed to the file at a time while the rest is written.
constexpr std::size_t kLibraryPiece = std::size_t{1} << 20;

// Writes the library document to `out`; after each chapter `drain(out)` may take the text
// written so far (and empty `out`), so a large library need not be held whole.
template <class Drain>
void write_library(const Library& library, std::string& out, Drain&& drain) {
  // The writer goes on appending to this same string after a drain, so `drain` may empty `out` but
  // must leave the object itself in place.
  JsonWriter writer(out);
  writer.begin_object();
  write_slot(writer, "active", library.active);
  write_slot(writer, "previous", library.previous);
  write_slot(writer, "pending", library.pending);
  writer.key("rejected");
  if (library.rejected) {
    writer.string(*library.rejected);
  } else {
    writer.null();
  }
  writer.key("chapters").begin_object();
  for (const auto& [key, chapter] : library.chapters) {
    writer.key(key);
    write_chapter(writer, chapter);
    // Draining happens only between chapters, so a piece can exceed the threshold by most of a
    // chapter. The catalogs, the queue and the closing braces are never drained here; the caller
    // finds them in `out` at the end.
    drain(out);
  }
  writer.end_object();
  writer.key("catalogs").begin_object();
  for (const auto& [key, catalog] : library.catalogs) {
    writer.key(key);
    write_catalog(writer, catalog);
  }
  writer.end_object();
  writer.key("queue").begin_array();
  for (const DownloadJob& job : library.queue) write_download_job(writer, job);
  writer.end_array();
  writer.member("queue_paused", library.queue_paused);
  writer.end_object();
}

// "20240131T235959Z": sortable, and free of characters some file systems refuse.
std::string utc_stamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  // `gmtime_r` fills a local struct, where `gmtime` would use storage shared between threads.
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

bool is_kept_library(const fs::path& path) {
  return path.filename().string().starts_with(kUnreadableLibraryPrefix);
}

// Removes the documents kept aside earlier than `newest`. Failures leave them in place.
void remove_older_kept(const fs::path& root, const fs::path& newest) {
  // Paths are collected first and removed after the loop, so the directory does not change under
  // its iterator. If the scan stops on an error, those found so far are still removed.
  std::vector<fs::path> older;
  std::error_code error;
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    if (is_kept_library(it->path()) && it->path() != newest) older.push_back(it->path());
  }
  for (const fs::path& path : older) fs::remove(path, error);
}

// Moves the document to a name made of the prefix, the time and ".json". When that name is taken,
// the number of the attempt is added, from "-2" up to "-99"; if all are taken, the file stays
// where it is.
void keep_aside(const fs::path& file) {
  const fs::path root = file.parent_path();
  const std::string stamp = utc_stamp();
  for (int attempt = 1; attempt < 100; ++attempt) {
    std::string name = std::string(kUnreadableLibraryPrefix) + stamp;
    if (attempt > 1) name.append("-").append(std::to_string(attempt));
    name += ".json";
    std::error_code error;
    // A POSIX rename replaces an existing file without complaint, so a document kept in the same
    // second would be lost without this test.
    if (fs::exists(root / name, error)) continue;
    fs::rename(file, root / name, error);
    // A failed rename leaves the file where it is (saves then fail the same way) and the
    // older kept document with it.
    if (!error) remove_older_kept(root, root / name);
    return;
  }
}

}  // namespace

std::string chapter_key(std::string_view server, std::string_view chapter) {
  std::string key;
  key.reserve(server.size() + 1 + chapter.size());
  key.append(server).append("/").append(chapter);
  return key;
}

Result<Chapter> deserialize_chapter(const Json& value) {
  auto record = open_record(value, kChapterShape);
  if (!record) return fail(record.error());
  Chapter chapter;
  FieldReader read(*record);
  // The numbers are positions in `kChapterFields`.
  read.string(0, chapter.server)
      .string(1, chapter.release_id)
      .nested(2, chapter.package, deserialize_package)
      .nested(3, chapter.resources, deserialize_reference_map)
      .nested(4, chapter.objects, deserialize_object_map);
  if (read.error()) return fail(*read.error());
  return chapter;
}

Result<Library> parse_library(std::string_view text) {
  auto value = parse_json(text);
  if (!value) return fail(value.error());
  auto library = read_library(*value);
  if (!library) return fail(library.error());
  for (DownloadJob& job : library->queue) {
    // A stored "downloading" only tells what was under way when the document was written. Read
    // back as queued, the job waits for its turn and does not look as if it were running; paused
    // and failed jobs keep their state.
    if (job.state == DownloadState::downloading) job.state = DownloadState::queued;
  }
  return library;
}

std::string library_document(const Library& library) {
  std::string out;
  out.reserve(document_size_hint(library));
  // The empty drain leaves the whole text in `out`.
  write_library(library, out, [](std::string&) {});
  return out;
}

Result<void> write_library_file(const std::filesystem::path& target, const Library& library) {
  auto file = AtomicFileWriter::open(target);
  if (!file) return fail(file.error());
  // Each finished piece is written on another thread while the next one is built.
  BackgroundFileWriter writer(*file);
  std::string piece;
  // Twice the threshold, because a piece just below it still takes in one more chapter before the
  // next test.
  piece.reserve(2 * kLibraryPiece);
  write_library(library, piece, [&](std::string& text) {
    // Small chapters gather until the threshold is reached: with chapters of 600 KiB, the first
    // stays in the string and the second brings it to 1200 KiB, which is then handed over.
    if (text.size() < kLibraryPiece) return;
    writer.write(text);
    text.reserve(2 * kLibraryPiece);
  });
  // Hands over the rest: chapters still below the threshold and everything after them. Without it
  // the document would end in the middle.
  writer.write(piece);
  // Has to come before the commit: it waits for the pieces and reports a failed one, and that
  // return leaves the file uncommitted.
  if (auto written = writer.finish(); !written) return written;
  return file->commit();
}

Library load_library(const std::filesystem::path& root) {
  const fs::path file = root / kLibraryFileName;
  std::error_code error;
  // Looks at the entry itself and not at what a link points to. A dangling link therefore counts
  // as present, fails to be read, and is set aside like a damaged document.
  const auto status = fs::symlink_status(file, error);
  // No file, as on a first start, gives an empty library. So does a failed look, and then nothing
  // is renamed.
  if (error || !fs::exists(status)) return {};
  auto text = read_file(file);
  if (text) {
    if (auto library = parse_library(*text)) return std::move(*library);
  }
  keep_aside(file);
  return {};
}

bool unreadable_library_holds_cleanup(const std::filesystem::path& root) {
  std::error_code error;
  // A library file that is present settles the answer: once one is saved again this gives false,
  // even though the kept document is still there. Without one, a single kept document is enough
  // for true; a directory that cannot be listed gives false.
  if (fs::exists(fs::symlink_status(root / kLibraryFileName, error))) return false;
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    if (is_kept_library(it->path())) return true;
  }
  return false;
}

}  // namespace velmora::offline
