// The save decoder and the scans of folders, files, ZIP archives and blobs, on real files
// and real ZIP archives.
#include <gtest/gtest.h>
#include <zip.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "base/files.hpp"
#include "core/src/saves/account_document.hpp"
#include "core/src/saves/export_document.hpp"
#include "core/src/saves/save_decoder.hpp"
#include "core/src/saves/save_scan.hpp"
#include "tests/saves/save_fixtures.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::account_with;
using testing::at_ms;
using testing::cache_json;
using testing::persist_json;
using testing::TempDir;

using Entries = std::vector<std::pair<std::string, std::string>>;

// `stored`: entries are kept uncompressed, so the archive is as large as what it holds.
void write_zip(const fs::path& path, const Entries& entries, bool stored = false) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, content] : entries) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    ASSERT_NE(source, nullptr);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0);
    if (stored) {
      ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0), 0);
    }
  }
  ASSERT_EQ(zip_close(archive), 0);  // writes while the contents are still alive
}

SaveSource source_in(std::string label, std::optional<std::int64_t> ms = std::nullopt) {
  SaveSource source{label + "/file", label, std::nullopt, Release::intl_store};
  if (ms) source.modified = at_ms(*ms);
  return source;
}

void decode(ScanResult& result, std::string_view text, const SaveSource& source) {
  decode_game_save(result, as_bytes(text), source);
}

// A save document padded with white space to `size` bytes: still valid JSON.
std::string padded(std::string json, std::size_t size) {
  json.resize(size, ' ');
  return json;
}

TEST(DecodeGameSave, RecognisesMarkersAndIgnoresTheRest) {
  struct Row {
    const char* label;
    std::string bytes;
    std::size_t accounts;
    std::size_t waiting;
    std::size_t unreadable;
  };
  const Row rows[] = {
      {"persist names its player", persist_json("21234567890"), 1, 0, 0},
      {"cache alone waits", cache_json("Mika", 3), 0, 1, 0},
      {"object without markers", R"({"_volume":1})", 0, 0, 1},
      {"other schema without markers", R"({"schema":"velmora-gacha-history-v1"})", 0, 0, 1},
      {"array", "[1,2]", 0, 0, 0},
      {"not JSON", "\x01\x02\x03 encrypted", 0, 0, 0},
      {"empty", "", 0, 0, 0},
      {"player id with a path", persist_json("../2123"), 0, 1, 0},
      {"own account document", write_json(account_document(account_with("51234567890", "A", 1, 2))), 1, 0, 0},
      {"own export document", write_json(export_document(account_with("51234567890", "A", 1, 2), at_ms(9))), 1, 0,
       0},
      {"own document that does not read", R"({"schema":"velmora-account-v1","profileId":"x"})", 0, 0, 1},
      {"at the limit", padded(persist_json("21234567890"), kMaxSaveBytes), 1, 0, 0},
      {"one byte over the limit", padded(persist_json("21234567890"), kMaxSaveBytes + 1), 0, 0, 0},
      {"object without markers over the limit", padded(R"({"_volume":1})", kMaxSaveBytes + 1), 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ScanResult result = new_scan_result();
    decode(result, row.bytes, source_in("folder"));
    EXPECT_EQ(result.accounts.size(), row.accounts);
    std::size_t waiting = 0;
    for (const auto& entry : result.waiting) waiting += entry.second.size();
    EXPECT_EQ(waiting, row.waiting);
    EXPECT_EQ(result.unreadable, row.unreadable);
  }
}

TEST(DecodeGameSave, DocumentsOfOneFolderJoinInEitherOrder) {
  for (bool cache_first : {true, false}) {
    SCOPED_TRACE(cache_first);
    ScanResult result = new_scan_result();
    if (cache_first) decode(result, cache_json("Mika", 3), source_in("pkg/AB12", 50));
    decode(result, persist_json("21234567890"), source_in("pkg/AB12", 40));
    if (!cache_first) decode(result, cache_json("Mika", 3), source_in("pkg/AB12", 50));
    decode(result, cache_json("Stranger", 1), source_in("pkg/CD34"));  // another folder: no account
    ASSERT_EQ(result.accounts.size(), 1u);
    const GameAccount& account = result.accounts.at("intl-21234567890");
    EXPECT_EQ(account.name, "Mika");
    EXPECT_EQ(account.release, Release::intl_store);
    ASSERT_EQ(account.documents.size(), 2u);
    EXPECT_EQ(account.documents.at(DocumentKind::cache).modifiedAt, at_ms(50));
    EXPECT_EQ(account.documents.at(DocumentKind::persist).modifiedAt, at_ms(40));
    EXPECT_EQ(result.waiting.count("pkg/AB12"), 0u);
    EXPECT_EQ(result.waiting.at("pkg/CD34").size(), 1u);
  }
}

TEST(DecodeGameSave, TheNewerDocumentOfAKindWins) {
  ScanResult result = new_scan_result();
  std::string newer = persist_json("21234567890");
  newer.insert(1, R"("_mark":"newer",)");
  decode(result, newer, source_in("a", 200));
  decode(result, persist_json("21234567890"), source_in("b", 100));
  decode(result, persist_json("21234567890"), source_in("c"));
  const StoredDocument& persist = result.accounts.at("intl-21234567890").documents.at(DocumentKind::persist);
  EXPECT_EQ(persist.modifiedAt, at_ms(200));
  EXPECT_TRUE(persist.data.contains("_mark"));
}

// Folder levels: the picked folder is 0; files at level 7 are read, at level 8 not.
TEST(ScanSaveFolder, StopsPastTheDepthLimit) {
  TempDir dir;
  std::string deep = "tree";
  for (int level = 1; level <= 7; ++level) deep += "/d" + std::to_string(level);
  dir.write(deep + "/persist.json", persist_json("21234567890"));
  dir.write(deep + "/d8/persist.json", persist_json("31234567890"));
  dir.write("tree/top.json", persist_json("41234567890"));
  ScanResult result = new_scan_result();
  scan_save_folder(result, Release::jp, dir / "tree", 0);
  EXPECT_EQ(result.accounts.count("intl-21234567890"), 1u);
  EXPECT_EQ(result.accounts.count("intl-31234567890"), 0u);
  EXPECT_EQ(result.accounts.count("intl-41234567890"), 1u);
  EXPECT_EQ(result.accounts.at("intl-41234567890").release, Release::jp);
}

TEST(ScanSaveFolder, PassesOverLinkedAndSkippedFolders) {
  TempDir dir;
  dir.write("outside/persist.json", persist_json("21234567890"));
  dir.make_dir("tree");
  fs::create_directory_symlink(dir / "outside", dir / "tree" / "linked");
  fs::create_directory_symlink(dir / "tree", dir / "tree" / "loop");
  dir.write("tree/Library/persist.json", persist_json("31234567890"));
  dir.write("tree/Addressables/persist.json", persist_json("31234567891"));
  dir.write("tree/library/persist.json", persist_json("41234567890"));  // names match exactly
  dir.write("elsewhere.json", persist_json("51234567890"));
  fs::create_symlink(dir / "elsewhere.json", dir / "tree" / "file-link.json");  // a linked file is read
  ScanResult result = new_scan_result();
  scan_save_folder(result, std::nullopt, dir / "tree", 0);
  std::vector<std::string> keys;
  for (const auto& entry : result.accounts) keys.push_back(entry.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"intl-41234567890", "jp-51234567890"}));
}

TEST(ScanSaveFolder, ModifiedTimeComesFromTheFile) {
  TempDir dir;
  fs::path file = dir.write("files/persist.json", persist_json("21234567890"));
  auto when = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(file, when);
  ScanResult result = new_scan_result();
  scan_save_folder(result, std::nullopt, dir / "files", 0);
  auto expected = std::chrono::floor<std::chrono::milliseconds>(std::chrono::file_clock::to_sys(when));
  EXPECT_EQ(result.accounts.at("intl-21234567890").documents.at(DocumentKind::persist).modifiedAt, expected);
}

// Only regular files are opened: a pipe (which would block an open for reading until a
// writer comes), a link to it and a socket beside the saves are passed over.
TEST(ScanSaveFolder, PassesOverPipesAndSockets) {
  TempDir dir;
  dir.write("files/persist.json", persist_json("21234567890"));
  const fs::path pipe = dir / "files" / "a-pipe.json";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_symlink(pipe, dir / "files" / "b-link-to-pipe.json");
  const fs::path socket_path = dir / "files" / "c-socket.json";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.native().size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.native().size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  ScanResult result = new_scan_result();
  scan_save_folder(result, std::nullopt, dir / "files", 0);
  scan_save_file(result, std::nullopt, pipe);
  scan_save_file(result, std::nullopt, socket_path);
  ::close(listener);
  ASSERT_EQ(result.accounts.size(), 1u);
  EXPECT_EQ(result.accounts.count("intl-21234567890"), 1u);
  EXPECT_EQ(result.unreadable, 0u);
}

// The size limit is for one save: an archive larger than that is still opened, and its
// entries within the limit are read.
TEST(ScanSaveFile, ArchivesLargerThanOneSaveAreRead) {
  TempDir dir;
  const fs::path archive = dir / "files" / "large.zip";
  fs::create_directories(archive.parent_path());
  write_zip(archive,
            {{"files/a/persist.json", persist_json("21234567890")},
             {"files/a/padding.json", padded(R"({"_volume":1})", kMaxSaveBytes + 1)}},
            true);
  ASSERT_GT(fs::file_size(archive), kMaxSaveBytes);
  ScanResult by_file = new_scan_result();
  scan_save_file(by_file, std::nullopt, archive);
  ScanResult by_folder = new_scan_result();
  scan_save_folder(by_folder, std::nullopt, archive.parent_path(), 0);
  for (const ScanResult* result : {&by_file, &by_folder}) {
    ASSERT_EQ(result->accounts.size(), 1u);
    EXPECT_EQ(result->accounts.count("intl-21234567890"), 1u);
    EXPECT_EQ(result->unreadable, 0u);  // the entry over the limit is not read at all
  }
}

// The time is the file's own to the millisecond, before 1970 too, and none once the file
// system's time passes what the file clock holds (64-bit nanoseconds, in the year 2262).
TEST(ScanSaveFolder, ModifiedTimeToTheMillisecondAndPastTheClock) {
  struct Row {
    const char* label;
    std::time_t seconds;
    long nanoseconds;
    std::optional<std::int64_t> ms;
  };
  const Row rows[] = {
      {"recent", 1714566896, 789999999, 1714566896789},
      {"before 1970", -1, 999999999, -1},
      {"last second the clock holds", 9223372035, 999999999, 9223372035999},
      {"past the clock", 9223372036, 0, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempDir dir;
    const fs::path file = dir.write("files/persist.json", persist_json("21234567890"));
    const timespec times[2] = {{0, UTIME_OMIT}, {row.seconds, row.nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    ScanResult result = new_scan_result();
    scan_save_folder(result, std::nullopt, dir / "files", 0);
    std::optional<UtcTime> expected;
    if (row.ms) expected = at_ms(*row.ms);
    EXPECT_EQ(result.accounts.at("intl-21234567890").documents.at(DocumentKind::persist).modifiedAt, expected);
  }
}

TEST(ScanSaveFile, ReadsZipEntriesUpToTheLimit) {
  TempDir dir;
  fs::path archive = dir / "files.zip";
  write_zip(archive, {
                         {"files/0123456789abcdef/cache.json", cache_json("Mika", 2)},
                         {"files/0123456789abcdef/persist.json", persist_json("21234567890")},
                         {"files/big/persist.json", padded(persist_json("31234567890"), kMaxSaveBytes + 1)},
                         {"files/edge/persist.json", padded(persist_json("41234567890"), kMaxSaveBytes)},
                         {"files/Library/persist.json", persist_json("51234567890")},
                         {"files\\tmp\\persist.json", persist_json("51234567891")},
                         {"files/noise.bin", "\x00\x01\x02"},
                         {"files/settings.json", R"({"_volume":1})"},
                     });
  ScanResult result = new_scan_result();
  scan_save_file(result, Release::intl_official, archive);
  std::vector<std::string> keys;
  for (const auto& entry : result.accounts) keys.push_back(entry.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"intl-21234567890", "intl-41234567890"}));
  const GameAccount& account = result.accounts.at("intl-21234567890");
  EXPECT_EQ(account.documents.size(), 2u);  // the cache joined through the entry folder
  EXPECT_EQ(account.name, "Mika");
  EXPECT_EQ(account.release, Release::intl_official);
  EXPECT_TRUE(account.documents.at(DocumentKind::cache).modifiedAt.has_value());  // the entry's time
  EXPECT_EQ(result.unreadable, 1u);
}

TEST(ScanSaveFile, SizeLimitAndBrokenArchives) {
  TempDir dir;
  fs::path over = dir.write("over.json", padded(persist_json("21234567890"), kMaxSaveBytes + 1));
  fs::path broken = dir.write("broken.zip", std::string("PK\x03\x04", 4) + "not really an archive");
  ScanResult result = new_scan_result();
  scan_save_file(result, std::nullopt, over);
  scan_save_file(result, std::nullopt, broken);
  scan_save_file(result, std::nullopt, dir / "missing.json");
  scan_save_file(result, std::nullopt, dir.path());
  EXPECT_TRUE(result.accounts.empty());
  EXPECT_EQ(result.unreadable, 0u);
}

// What this program writes, it reads back.
TEST(ScanSaveFile, ReadsOurOwnExportAndAccountDocuments) {
  TempDir dir;
  GameAccount original = account_with("51234567890", "Mika", 1714566896789, 1714566800000);
  fs::path exported = dir.write("velmora-save-51234567890.json", write_json(export_document(original, at_ms(5))));
  fs::path stored = dir.write("accounts/jp-51234567890.json", write_json(account_document(original)));
  for (const fs::path& path : {exported, stored}) {
    SCOPED_TRACE(path.string());
    ScanResult result = new_scan_result();
    scan_save_file(result, std::nullopt, path);
    ASSERT_EQ(result.accounts.size(), 1u);
    const GameAccount& account = result.accounts.at("jp-51234567890");
    EXPECT_EQ(account.name, "Mika");
    EXPECT_EQ(account.release, Release::jp);
    EXPECT_EQ(Json(account.documents.at(DocumentKind::cache).data),
              Json(original.documents.at(DocumentKind::cache).data));
    EXPECT_EQ(account.documents.at(DocumentKind::cache).modifiedAt, at_ms(1714566896789));
    EXPECT_EQ(account.documents.at(DocumentKind::persist).data.contains("_certification"), path == stored);
  }
}

TEST(ScanSaveBlob, ArchivesAndPickedFiles) {
  TempDir dir;
  fs::path archive = dir / "app.imazingapp";
  write_zip(archive, {{"Container/Documents/persist.json", persist_json("21234567890")},
                      {"Container/Documents/cache.json", cache_json("Rin", 1)}});
  std::string zip_bytes = *read_file(archive);
  ScanResult result = new_scan_result();
  scan_save_blob(result, std::nullopt, as_bytes(zip_bytes), "app.imazingapp", std::nullopt);
  ASSERT_EQ(result.accounts.size(), 1u);
  EXPECT_EQ(result.accounts.at("intl-21234567890").documents.size(), 2u);

  // Files picked together share the empty folder part of their names, and so one account.
  ScanResult picked = new_scan_result();
  std::string cache = cache_json("Kei", 1), persist = persist_json("31234567890");
  scan_save_blob(picked, Release::intl_store, as_bytes(cache), "cache.json", at_ms(7));
  scan_save_blob(picked, Release::intl_store, as_bytes(persist), "persist.json", std::nullopt);
  std::string over = padded(persist_json("41234567890"), kMaxSaveBytes + 1);
  scan_save_blob(picked, std::nullopt, as_bytes(over), "big.json", std::nullopt);
  std::string short_zip("PK\x03", 3);
  scan_save_blob(picked, std::nullopt, as_bytes(short_zip), "short", std::nullopt);
  std::string plain = R"({"_volume":1})";
  scan_save_blob(picked, std::nullopt, as_bytes(plain), "settings.json", std::nullopt);
  ASSERT_EQ(picked.accounts.size(), 1u);
  const GameAccount& account = picked.accounts.at("intl-31234567890");
  EXPECT_EQ(account.name, "Kei");
  EXPECT_EQ(account.documents.at(DocumentKind::cache).modifiedAt, at_ms(7));
  EXPECT_EQ(picked.unreadable, 1u);
}

// A persist document of player "2123456" + four digits, with `pad` small values to weigh it.
std::string weighty_persist(int n, int pad) {
  std::string id = std::to_string(21234560000LL + n);
  std::string json = persist_json(id);
  json.pop_back();
  json += R"(,"_pad":[)";
  for (int i = 0; i < pad; ++i) json += i ? ",0" : "0";
  return json + "]}";
}

// An archive of many documents keeps them until the scan's budget is spent; the rest count
// as unreadable, and the budget is spent only on documents that are kept.
TEST(ScanBudget, AnArchiveOfManyDocumentsIsKeptUpToTheBudget) {
  TempDir dir;
  Entries entries;
  for (int n = 0; n < 40; ++n) entries.emplace_back("f" + std::to_string(n) + "/persist.json", weighty_persist(n, 500));
  entries.emplace_back("noise.bin", "\x01\x02 not JSON");
  entries.emplace_back("array.json", "[1,2,3]");
  entries.emplace_back("settings.json", R"({"_volume":1})");
  fs::path archive = dir / "many.zip";
  write_zip(archive, entries);

  ScanResult probe = new_scan_result();
  decode(probe, entries[0].second, source_in("probe"));
  const std::size_t values = kScanBudget.values - probe.budget.values;
  const std::size_t bytes = kScanBudget.bytes - probe.budget.bytes;
  EXPECT_EQ(bytes, entries[0].second.size());
  EXPECT_GT(values, 500u);

  struct Row {
    const char* label;
    ScanBudget budget;
  };
  const Row rows[] = {
      {"values run out", {kScanBudget.bytes, 5 * values + values / 2}},
      {"text runs out", {5 * bytes + bytes / 2, kScanBudget.values}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ScanResult result = new_scan_result();
    result.budget = row.budget;
    scan_save_file(result, std::nullopt, archive);
    std::vector<std::string> keys;
    for (const auto& entry : result.accounts) keys.push_back(entry.first);
    // Entries are read in archive order, so the first five are the ones kept.
    EXPECT_EQ(keys, (std::vector<std::string>{"intl-21234560000", "intl-21234560001", "intl-21234560002",
                                              "intl-21234560003", "intl-21234560004"}));
    EXPECT_EQ(result.unreadable, 35u + 1u);  // the documents left, and the object without markers
    EXPECT_TRUE(result.budget.values < values || result.budget.bytes < bytes);  // spent down to less than one more
  }
}

TEST(ScanBudget, OwnDocumentsAndWaitingDocumentsSpendItToo) {
  ScanResult result = new_scan_result();
  std::string own = write_json(account_document(account_with("51234567890", "A", 1, 2)));
  std::string cache = cache_json("Mika", 3);
  result.budget = {own.size() + cache.size(), kScanBudget.values};
  decode(result, cache, source_in("a"));
  decode(result, own, source_in("b"));
  EXPECT_EQ(result.budget.bytes, 0u);
  decode(result, persist_json("21234567890"), source_in("a"));  // would name the waiting cache's player
  EXPECT_EQ(result.accounts.size(), 1u);
  EXPECT_EQ(result.waiting.at("a").size(), 1u);
  EXPECT_EQ(result.unreadable, 1u);
}

// Every value of a kept document is counted once, containers and scalars alike, at any depth.
TEST(ScanBudget, CountsEveryValueOnce) {
  struct Row {
    const char* label;
    const char* document;
    std::size_t values;
  };
  const Row rows[] = {
      {"flat", R"({"_certification":{"_playerId":"21234567890"}})", 3},
      {"nested", R"({"_certification":{"_playerId":"21234567890","_authorizationKey":"k"},"_a":[1,[2,{}],{"b":null}]})",
       11},
      {"empty containers", R"({"_certification":{"_playerId":"21234567890"},"_a":[],"_o":{},"_n":[[[]]]})", 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ScanResult result = new_scan_result();
    decode(result, row.document, source_in("a"));
    ASSERT_EQ(result.accounts.size(), 1u);
    EXPECT_EQ(kScanBudget.values - result.budget.values, row.values);
  }
}

TEST(SaveNames, FolderPart) {
  EXPECT_EQ(name_folder("a/b/c.json"), "a/b");
  EXPECT_EQ(name_folder("a\\b.json"), "a");
  EXPECT_EQ(name_folder("c.json"), "");
  EXPECT_EQ(name_folder(""), "");
}

}  // namespace
}  // namespace velmora
