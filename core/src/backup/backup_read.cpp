#include "core/src/backup/backup_read.hpp"

#include <sqlite3.h>
#include <stdlib.h>

#include <cstring>
#include <map>
#include <memory>
#include <system_error>

#include "base/files.hpp"
#include "base/url.hpp"
#include "base/utf8.hpp"
#include "core/src/backup/backup_file_record.hpp"
#include "core/src/backup/property_list.hpp"
#include "core/src/saves/save_decoder.hpp"
#include "core/src/saves/save_scan.hpp"

namespace velmora {

namespace {

namespace fs = std::filesystem;
using Failure = std::unexpected<BackupReadError>;

const Failure kUnreadable{BackupReadError::Unreadable};

// The decrypted database copy lives here for one read and goes with it on every path.
class TempFolder {
 public:
  static std::optional<TempFolder> create() {
    std::error_code error;
    const auto base = fs::temp_directory_path(error);
    if (error) return std::nullopt;
    std::string pattern = (base / "velmora-backup-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return TempFolder(pattern);
  }
  TempFolder(TempFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempFolder& operator=(TempFolder&&) = delete;
  ~TempFolder() {
    if (path_.empty()) return;
    std::error_code error;
    fs::remove_all(path_, error);
  }
  [[nodiscard]] const fs::path& path() const noexcept { return path_; }

 private:
  explicit TempFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

struct SqliteClose {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, SqliteClose>;
struct SqliteFinalize {
  void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};

std::optional<std::string> column_text(sqlite3_stmt* statement, int column) {
  if (sqlite3_column_type(statement, column) != SQLITE_TEXT) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// Storage names come from the database, which is outside input: only plain names (the
// backup writes 40 hexadecimal digits) are joined to the backup folder, so that no row can
// name a file outside it.
bool is_plain_file_id(std::string_view id) noexcept {
  if (id.size() < 2) return false;
  for (const char c : id) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

bool has_skipped_component(std::string_view relative_path) {
  while (true) {
    const auto slash = relative_path.find('/');
    if (is_skipped_save_folder(relative_path.substr(0, slash))) return true;
    if (slash == std::string_view::npos) return false;
    relative_path.remove_prefix(slash + 1);
  }
}

struct Unlocked {
  BackupClassKeys keys;
  TempFolder temp;
};

// Steps 3 to 5 for an encrypted backup: the class keys and the decrypted database copy.
std::expected<Unlocked, BackupReadError> unlock_backup(const fs::path& folder, plist_t manifest,
                                                       const std::optional<std::string>& password) {
  const auto keybag_bytes = plist_data(plist_member(manifest, "BackupKeyBag"));
  if (!keybag_bytes) return kUnreadable;
  auto keys = unlock_keybag(parse_keybag(*keybag_bytes), password.value_or(std::string()));
  if (!keys) return Failure(keys.error());
  auto temp = TempFolder::create();
  if (!temp) return kUnreadable;
  const auto manifest_key = plist_data(plist_member(manifest, "ManifestKey"));
  if (!manifest_key || manifest_key->size() < 4) return kUnreadable;
  const std::uint32_t key_class = std::uint32_t{(*manifest_key)[0]} | (std::uint32_t{(*manifest_key)[1]} << 8) |
                                  (std::uint32_t{(*manifest_key)[2]} << 16) |
                                  (std::uint32_t{(*manifest_key)[3]} << 24);
  auto db_key = class_key_for(*keys, key_class, ByteView(*manifest_key).subspan(4));
  if (!db_key) return Failure(db_key.error());
  auto encrypted = read_file(folder / "Manifest.db");
  if (!encrypted) return kUnreadable;
  auto plain = decrypt_backup_file(*db_key, as_bytes(*encrypted));
  if (!plain) return kUnreadable;
  if (!write_file_atomic(temp->path() / "Manifest.db", as_text(*plain))) return kUnreadable;
  return Unlocked{std::move(*keys), std::move(*temp)};
}

// A database in WAL mode keeps committed transactions in its "-wal" file until a checkpoint
// copies them into the database file; such a log beside the backup's database is part of it.
fs::path log_path(const fs::path& database) { return fs::path(database.native() + "-wal"); }

bool has_pending_log(const fs::path& database) {
  std::error_code error;
  const auto size = fs::file_size(log_path(database), error);
  return !error && size > 0;
}

// The database with its log, copied into a new temporary folder.
std::optional<TempFolder> copy_with_log(const fs::path& database) {
  auto temp = TempFolder::create();
  if (!temp) return std::nullopt;
  const auto copy = temp->path() / "Manifest.db";
  std::error_code error;
  fs::copy_file(database, copy, error);
  if (!error) fs::copy_file(log_path(database), log_path(copy), error);
  if (error) return std::nullopt;
  return temp;
}

// Read-only. An immutable open (a "file:" URI, every byte of the path escaped) takes no locks
// and writes nothing beside the file, where a plain read-only open of a database in WAL mode
// would create its "-shm" and "-wal" files; it also never reads a log, so a database with one
// is opened plainly, as a copy.
std::optional<Database> open_database(const fs::path& database, bool immutable) {
  const std::string& path = database.native();
  if (!is_valid_utf8(path) || path.find('\0') != std::string::npos) return std::nullopt;
  const std::string name = immutable ? "file:" + percent_encode_component(path) + "?immutable=1" : path;
  const int flags = SQLITE_OPEN_READONLY | (immutable ? SQLITE_OPEN_URI : 0);
  sqlite3* raw_db = nullptr;
  const int opened = sqlite3_open_v2(name.c_str(), &raw_db, flags, nullptr);
  Database db(raw_db);
  if (opened != SQLITE_OK) return std::nullopt;
  sqlite3_busy_timeout(db.get(), 5000);
  return db;
}

// One row's content, or none when the row is skipped.
std::optional<std::string> row_content(const fs::path& folder, const std::string& file_id,
                                       const BackupFileRecord& record, const BackupClassKeys* keys) {
  const auto path = folder / file_id.substr(0, 2) / file_id;
  std::error_code error;
  const auto stored = fs::file_size(path, error);
  if (error) return std::nullopt;
  if (record.size > kMaxSaveBytes || stored > kMaxBackupStoredBytes) return std::nullopt;
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  if (keys == nullptr) return std::move(*bytes);
  if (!record.encryption_key) return std::nullopt;
  auto file_key = class_key_for(*keys, record.protection_class, *record.encryption_key);
  if (!file_key) return std::nullopt;
  auto plain = decrypt_backup_file(*file_key, as_bytes(*bytes));
  if (!plain) return std::nullopt;
  if (record.size != 0 && record.size < plain->size()) plain->resize(record.size);
  return std::string(as_text(*plain));
}

}  // namespace

std::expected<void, BackupReadError> read_ios_backup(const fs::path& folder, const std::optional<std::string>& password,
                                                     ScanResult& scan) {
  const auto manifest = read_plist_dict(folder / "Manifest.plist");
  if (!manifest) return kUnreadable;
  const bool encrypted = plist_bool(plist_member(manifest->get(), "IsEncrypted")).value_or(false);
  std::optional<Unlocked> unlocked;
  std::optional<TempFolder> log_copy;
  fs::path database = folder / "Manifest.db";
  bool immutable = true;
  if (encrypted) {
    auto keys = unlock_backup(folder, manifest->get(), password);
    if (!keys) return Failure(keys.error());
    unlocked.emplace(std::move(*keys));
    database = unlocked->temp.path() / "Manifest.db";
  } else if (has_pending_log(database)) {
    auto copy = copy_with_log(database);
    if (!copy) return kUnreadable;
    log_copy.emplace(std::move(*copy));
    database = log_copy->path() / "Manifest.db";
    immutable = false;
  }

  const auto db = open_database(database, immutable);
  if (!db) return kUnreadable;

  std::map<std::string, Release> domains;
  for (const auto& row : kReleases) domains.emplace("AppDomain-" + std::string(row.package_id), row.release);
  std::string placeholders;
  for (std::size_t i = 0; i < domains.size(); ++i) placeholders += i == 0 ? "?" : ",?";
  const std::string query =
      "SELECT fileID, domain, relativePath, file FROM Files WHERE flags = 1 AND domain IN (" + placeholders + ")";
  sqlite3_stmt* raw_statement = nullptr;
  if (sqlite3_prepare_v2(db->get(), query.c_str(), -1, &raw_statement, nullptr) != SQLITE_OK) return kUnreadable;
  std::unique_ptr<sqlite3_stmt, SqliteFinalize> statement(raw_statement);
  if (sqlite3_bind_parameter_count(statement.get()) != static_cast<int>(domains.size())) return kUnreadable;
  int index = 1;
  for (const auto& [domain, release] : domains) {
    if (sqlite3_bind_text(statement.get(), index++, domain.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK) {
      return kUnreadable;
    }
  }

  const BackupClassKeys* keys = unlocked ? &unlocked->keys : nullptr;
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    auto file_id = column_text(statement.get(), 0);
    auto domain = column_text(statement.get(), 1);
    auto relative = column_text(statement.get(), 2);
    if (!file_id || !domain || !relative) continue;
    if (has_skipped_component(*relative)) continue;
    if (!is_plain_file_id(*file_id)) continue;
    std::optional<ByteView> blob;
    if (sqlite3_column_type(statement.get(), 3) == SQLITE_BLOB) {
      blob = ByteView(static_cast<const std::uint8_t*>(sqlite3_column_blob(statement.get(), 3)),
                      static_cast<std::size_t>(sqlite3_column_bytes(statement.get(), 3)));
    }
    const auto record = parse_file_record(blob);
    const auto content = row_content(folder, *file_id, record, keys);
    if (!content) continue;
    const auto slash = relative->rfind('/');
    const std::string folder_part = slash == std::string::npos ? std::string() : relative->substr(0, slash);
    const auto release = domains.find(*domain);
    const SaveSource source{*domain + "/" + *relative, *domain + "/" + folder_part, record.last_modified,
                            release == domains.end() ? std::nullopt : std::optional<Release>(release->second)};
    decode_game_save(scan, as_bytes(*content), source);
  }
  return {};
}

Task<std::expected<ScanResult, BackupReadError>> read_ios_backup_task(fs::path folder,
                                                                      std::optional<std::string> password) {
  auto job = [folder = std::move(folder), password = std::move(password)]()
      -> std::expected<ScanResult, BackupReadError> {
    ScanResult scan = new_scan_result();
    if (auto read = read_ios_backup(folder, password, scan); !read) return std::unexpected(read.error());
    return scan;
  };
  co_return co_await run_blocking(std::move(job));
}

}  // namespace velmora
