/*
 * Builds iOS backups on disk, plain or encrypted, and checks which saves a read takes from them,
 * which rows it skips and which errors it gives. The Backup fixture stores the files, writes the
 * manifest and its database in finish(), then runs the read. Other tests make sure that a read
 * leaves the backup folder and the temporary folder as they were, and check file records and
 * decryption directly. Keys form a chain: a class key unwraps the database key and the file keys,
 * which decrypt the contents.
 */
#include "core/src/backup/backup_read.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "base/files.hpp"
#include "core/src/backup/backup_file_record.hpp"
#include "tests/support/backup_fixture.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/plist_builder.hpp"
#include "tests/saves/save_fixtures.hpp"
#include "tests/support/run_task.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::BackupRow;
using testing::TempDir;

const std::string kDomain = "AppDomain-com.bushiroad.sirius";

// Forty equal characters, the length of a file id in an iOS backup. The first two also name the
// subfolder, so id('a') is stored under "aa".
std::string id(char c) { return std::string(40, c); }

// Points the system's temporary folder at a folder of the test's own for the scope, so that
// what a read leaves there is not mixed up with the folders of tests running beside it.
struct OwnTempFolder {
  // Declared before the variable, so that on destruction TMPDIR is put back before the folder it
  // pointed to is removed.
  TempDir dir;
  testing::ScopedEnv tmpdir{"TMPDIR", dir.path().string()};
  [[nodiscard]] bool empty() const { return fs::is_empty(dir.path()); }
};

// Set encrypted and manifest_key before finish(), because they decide what it writes. Files may be
// added before or after it, as long as they are there when read() runs.
struct Backup {
  TempDir dir;
  testing::BackupKeys keys;
  bool encrypted = false;
  std::optional<Bytes> manifest_key;

  void file(const std::string& file_id, const std::string& bytes) const {
    dir.write(file_id.substr(0, 2) + "/" + file_id, bytes);
  }
  // Writes the plist and the (encrypted) database.
  void finish(const std::vector<BackupRow>& rows, std::uint32_t db_class = 3) {
    plist_t manifest = plist_new_dict();
    plist_dict_set_item(manifest, "IsEncrypted", plist_new_bool(encrypted ? 1 : 0));
    // One fixed key serves both to seal the database and, wrapped, as the content of ManifestKey,
    // so the two always fit together.
    const Bytes db_key(32, 0xdb);
    if (encrypted) {
      plist_dict_set_item(manifest, "BackupKeyBag", testing::plist_bytes(keys.keybag()));
      // The default value is a four-byte little-endian class number followed by the wrapped key,
      // so class 3 starts with 3, 0, 0, 0. The key is wrapped with the class 3 key whatever
      // db_class says, which lets a test label it with a class that does not fit.
      Bytes mk = manifest_key.value_or([&] {
        Bytes out{static_cast<std::uint8_t>(db_class), 0, 0, 0};
        const auto wrapped = testing::aes_wrap(keys.class3, db_key);
        out.insert(out.end(), wrapped.begin(), wrapped.end());
        return out;
      }());
      plist_dict_set_item(manifest, "ManifestKey", testing::plist_bytes(mk));
    }
    dir.write("Manifest.plist", testing::plist_binary(manifest));
    // SQLite needs a plain file to write to, so the database is first built under another name. In
    // the encrypted case that copy is removed again, leaving no readable database in the backup.
    testing::write_manifest_db(dir / "plain.db", rows);
    if (encrypted) {
      const auto plain = read_file(dir / "plain.db").value();
      const auto sealed = testing::aes_cbc_encrypt(db_key, as_bytes(plain));
      dir.write("Manifest.db", std::string(as_text(sealed)));
      fs::remove(dir / "plain.db");
    } else {
      fs::rename(dir / "plain.db", dir / "Manifest.db");
    }
  }
  std::expected<ScanResult, BackupReadError> read(std::optional<std::string> password) const {
    return velmora::testing::run_task(read_ios_backup_task(dir.path(), std::move(password)));
  }
};

// Counts across all accounts, so it shows how many files were accepted without depending on the
// account keys.
std::size_t document_count(const ScanResult& scan) {
  std::size_t n = 0;
  for (const auto& [key, account] : scan.accounts) n += account.documents.size();
  return n;
}

TEST(BackupRead, UnencryptedRowsAndFilters) {
  Backup backup;
  const auto persist = testing::persist_json("51234567890");
  backup.file(id('a'), persist);
  backup.file(id('b'), testing::cache_json("Mika", 2));
  // Paths under Documents/Library/ are left out. The next file lies under Documents/Libraries/ and
  // is read, so the folder name must match as a whole and not as a prefix.
  backup.file(id('c'), persist);
  backup.file(id('d'), "{\"plain\":true}");  // unreadable, counted: shows it was read
  backup.file(id('e'), "{\"plain\":true}");
  // Without the storage-name check this row would reach the file beside the backup folder.
  backup.dir.make_dir("aa/aa");
  backup.dir.write("outside", "{\"plain\":true}");
  // One byte over the limit. Its row carries no record, so the size can be learnt only from the
  // stored file.
  backup.file(id('g'), std::string(kMaxBackupStoredBytes + 1, ' '));
  // The number after the path is the kind of entry, and 1 marks a file. The last row reuses a
  // readable file with kind 2 and must not add a document.
  backup.finish({
      {id('a'), kDomain, "Documents/save/persist", 1, std::nullopt},  // NULL record still read
      {id('b'), kDomain, "Documents/save/cache", 1, testing::file_record_blob(std::nullopt, 10, 0, 1700000000)},
      {id('c'), kDomain, "Documents/Library/save.json", 1, std::nullopt},
      {id('d'), kDomain, "Documents/Libraries/save.json", 1, std::nullopt},
      {id('e'), "AppDomain-other", "Documents/x", 1, std::nullopt},
      {"x", kDomain, "Documents/one", 1, std::nullopt},
      {"aa/../../outside", kDomain, "Documents/traversal", 1, std::nullopt},
      {id('h'), kDomain, "Documents/missing", 1, std::nullopt},
      {id('g'), kDomain, "Documents/huge", 1, std::nullopt},
      {id('i'), kDomain, "Documents/big", 1, testing::file_record_blob(std::nullopt, 16'777'217, 0, std::nullopt)},
      {id('a'), kDomain, "Documents/flags", 2, std::nullopt},
  });
  // The stored file is small while its record claims 16'777'217 bytes, so the recorded and the
  // real size disagree here.
  backup.file(id('i'), persist);
  // The backup is not encrypted, so a password that was given anyway must make no difference.
  const auto scan = backup.read("ignored");
  ASSERT_TRUE(scan.has_value());
  ASSERT_EQ(scan->accounts.size(), 1u);
  EXPECT_EQ(document_count(*scan), 2u);  // persist and the cache joined through their folder
  EXPECT_EQ(scan->unreadable, 1u);       // only the "Libraries" file
}

TEST(BackupRead, EncryptedBackup) {
  Backup backup;
  backup.encrypted = true;
  const auto file_key = Bytes(32, 0xf1);
  // Builds a file's key entry in the same layout as ManifestKey: class number in four bytes, then
  // the file key wrapped with that class's key.
  const auto wrapped = [&](std::uint8_t cls, const Bytes& class_key) {
    Bytes out{cls, 0, 0, 0};
    const auto w = testing::aes_wrap(class_key, file_key);
    out.insert(out.end(), w.begin(), w.end());
    return out;
  };
  const auto persist = testing::persist_json("51234567890");
  backup.file(id('a'), std::string(as_text(testing::aes_cbc_encrypt(file_key, as_bytes(persist)))));
  backup.file(id('b'), std::string(as_text(testing::aes_cbc_encrypt(file_key, as_bytes(persist)))));
  backup.file(id('c'), std::string(as_text(testing::aes_cbc_encrypt(file_key, as_bytes(persist)))));
  // All three files hold the same save sealed with the same key, so the difference in outcome
  // comes from their records alone.
  backup.finish({
      {id('a'), kDomain, "Documents/a/persist", 1, testing::file_record_blob(wrapped(3, backup.keys.class3), 0, 3, 1)},
      {id('b'), kDomain, "Documents/b/persist", 1, testing::file_record_blob(std::nullopt, 0, 3, 1)},
      {id('c'), kDomain, "Documents/c/persist", 1, testing::file_record_blob(wrapped(4, backup.keys.class4), 0, 4, 1)},
  });
  // Created after the backup's own folder, so what is found in it comes from the reads below and
  // not from the fixture.
  const OwnTempFolder temp;
  const auto scan = backup.read(backup.keys.password);
  ASSERT_TRUE(scan.has_value());
  EXPECT_EQ(document_count(*scan), 1u);  // no key, and a class that was not unlocked: skipped
  // A missing and an empty password are reported like a wrong one; there is no separate error for
  // them.
  EXPECT_EQ(backup.read(std::nullopt).error(), BackupReadError::WrongPassword);
  EXPECT_EQ(backup.read("").error(), BackupReadError::WrongPassword);
  // Checked after one successful and two failed reads, so leftovers from either outcome would
  // show.
  EXPECT_TRUE(temp.empty());
}

// Every file below `folder` with a hash of its bytes.
std::map<std::string, std::size_t> folder_contents(const fs::path& folder) {
  // Keyed by relative path, so a file that was added, removed or changed makes two snapshots
  // differ. Folders themselves are not recorded.
  std::map<std::string, std::size_t> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    files[fs::relative(entry.path(), folder).string()] = std::hash<std::string>{}(read_file(entry.path()).value());
  }
  return files;
}

// A read changes nothing in the backup folder, whatever journal its database keeps; rows
// still in a write-ahead log are part of the database and are read.
TEST(BackupRead, NothingWrittenIntoTheBackupFolder) {
  struct Row {
    const char* label;
    const char* folder;
    bool wal;
    bool pending;
    std::size_t documents;
  };
  // In an SQLite URI the characters ?, # and % have a meaning, and %41 stands for A. A folder name
  // put into one without escaping would point to a different file.
  const Row rows[] = {
      {"rollback journal", "plain", false, false, 1},
      {"write-ahead log", "wal", true, false, 1},
      {"rows left in the log", "pending", true, true, 2},
      {"a name with URI characters", "a?b#c%41 d", true, false, 1},
      {"a name with a pending log and URI characters", "e?f#%", true, true, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    TempDir dir;
    const auto folder = dir / row.folder;
    testing::write_backup(folder, {{id('a'), kDomain, "Documents/a/persist", testing::persist_json("51234567890")}});
    if (row.wal) {
      std::vector<BackupRow> pending;
      if (row.pending) {
        // The second save is stored as a file, but its row goes into the log alone. A read that
        // ignored the log would find one document instead of two.
        dir.write(std::string(row.folder) + "/bb/" + id('b'), testing::persist_json("59876543210"));
        pending.push_back({id('b'), kDomain, "Documents/b/persist", 1, std::nullopt});
      }
      testing::switch_to_wal(folder / "Manifest.db", pending);
      // Makes sure the setup did what the row says: a log file is left behind only when rows are
      // pending.
      EXPECT_EQ(fs::exists(folder / "Manifest.db-wal"), row.pending);
    }
    // Taken after the switch to write-ahead logging, so the changes made by the setup itself are
    // not blamed on the read.
    const auto before = folder_contents(folder);
    const OwnTempFolder temp;
    const auto scan = testing::run_task(read_ios_backup_task(folder, std::nullopt));
    ASSERT_TRUE(scan.has_value());
    EXPECT_EQ(document_count(*scan), row.documents);
    EXPECT_EQ(folder_contents(folder), before);
    EXPECT_TRUE(temp.empty());
  }
}

TEST(BackupRead, Unreadable) {
  TempDir empty;
  EXPECT_EQ(testing::run_task(read_ios_backup_task(empty.path(), std::nullopt)).error(), BackupReadError::Unreadable);
  Backup no_db;
  no_db.finish({});
  // The manifest stays valid, so the missing database alone has to cause the error.
  fs::remove(no_db.dir / "Manifest.db");
  EXPECT_EQ(no_db.read(std::nullopt).error(), BackupReadError::Unreadable);
  Backup short_key;
  short_key.encrypted = true;
  // Three bytes are too few for the four-byte class number. The password is right, and the damage
  // is reported as unreadable instead.
  short_key.manifest_key = Bytes{3, 0, 0};
  short_key.finish({});
  EXPECT_EQ(short_key.read(short_key.keys.password).error(), BackupReadError::Unreadable);
  Backup wrong_class;
  wrong_class.encrypted = true;
  // The key is labelled class 4 but wrapped with the class 3 key. It cannot be unwrapped, and that
  // is reported as a wrong password even though the password is right.
  wrong_class.finish({}, 4);
  EXPECT_EQ(wrong_class.read(wrong_class.keys.password).error(), BackupReadError::WrongPassword);
}

// A record's numbers are integers from 0 to 2^64 - 1; one stored negative is of another kind
// and falls back like a missing one.
TEST(BackupFileRecord, NegativeIntegersFallBack) {
  using Ref = testing::BinaryPlistWriter::Ref;
  // Each row writes a single field, so the other expected values also show what a missing field
  // gives: size 0, class 0 and no time.
  struct Row {
    const char* label;
    std::function<Ref(testing::BinaryPlistWriter&)> value;
    std::string_view field;
    std::uint64_t size;
    std::uint32_t protection_class;
    std::optional<UtcTime> modified;
  };
  // Times are stored in seconds but held in milliseconds. The most negative time in the rows would
  // overflow when multiplied by 1000, so it has to be turned down before the conversion.
  const auto seconds = [](std::int64_t s) { return UtcTime(std::chrono::milliseconds(s * 1000)); };
  const Row rows[] = {
      {"size -1", [](auto& w) { return w.integer(-1); }, "Size", 0, 0, std::nullopt},
      {"size 2^64 - 1", [](auto& w) { return w.wide_integer(UINT64_MAX); }, "Size", UINT64_MAX, 0, std::nullopt},
      {"class -1", [](auto& w) { return w.integer(-1); }, "ProtectionClass", 0, 0, std::nullopt},
      {"time -1", [](auto& w) { return w.integer(-1); }, "LastModified", 0, 0, std::nullopt},
      {"most negative time", [](auto& w) { return w.integer(INT64_MIN); }, "LastModified", 0, 0, std::nullopt},
      {"time 1700000000", [](auto& w) { return w.integer(1'700'000'000); }, "LastModified", 0, 0,
       seconds(1'700'000'000)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    testing::BinaryPlistWriter writer;
    const Ref value = row.value(writer);
    const auto record = parse_file_record(testing::keyed_archive(writer, {{std::string(row.field), value}}));
    EXPECT_EQ(record.size, row.size);
    EXPECT_EQ(record.protection_class, row.protection_class);
    EXPECT_EQ(record.last_modified, row.modified);
  }
}

// Size -1 reads as no size: the save is offered, and a time of -1 gives it no time.
TEST(BackupRead, RecordWithNegativeSizeAndTime) {
  Backup backup;
  backup.file(id('a'), testing::persist_json("51234567890"));
  testing::BinaryPlistWriter writer;
  const auto minus_one = writer.integer(-1);
  // Both fields refer to the same stored integer, which a binary property list allows.
  backup.finish({{id('a'), kDomain, "Documents/save/persist", 1,
                  testing::keyed_archive(writer, {{"Size", minus_one}, {"LastModified", minus_one}})}});
  const auto scan = backup.read(std::nullopt);
  ASSERT_TRUE(scan.has_value());
  ASSERT_EQ(document_count(*scan), 1u);
  const auto& documents = scan->accounts.begin()->second.documents;
  EXPECT_EQ(documents.begin()->second.modifiedAt, std::nullopt);
}

TEST(BackupFileRecord, Decryption) {
  const Bytes key(32, 7);
  // The plain bytes are sealed as they stand, so their own last byte takes the role of the padding
  // length.
  struct Row {
    const char* label;
    Bytes plain;
    Bytes expected;
  };
  Bytes zero_end(16, 'a');
  zero_end.back() = 0;
  // All 32 bytes are 17, so the last 17 bytes do agree with the length they state. They are kept
  // because padding cannot be longer than the block of 16.
  Bytes seventeen(32, 17);
  const Row rows[] = {
      {"last byte 0 keeps all", zero_end, zero_end},
      {"last byte 17 keeps all", seventeen, seventeen},
      {"padding removed", Bytes{'a', 'b', 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14}, Bytes{'a', 'b'}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    auto sealed = testing::aes_cbc_encrypt(key, row.plain, true);
    sealed.push_back(0xee);  // a trailing partial block is dropped
    EXPECT_EQ(decrypt_backup_file(key, sealed), row.expected);
  }
  // A key of 16 bytes is refused although AES has that size; the keys used here are 32 bytes long.
  EXPECT_EQ(decrypt_backup_file(Bytes(16, 1), Bytes(16, 0)), std::nullopt);
  // The key entry loses its four-byte class prefix, which leaves the single byte 9. The class is
  // cut to 32 bits, so 2^32 + 3 becomes 3, and a time of 2 seconds becomes 2000 milliseconds.
  const auto record = parse_file_record(testing::file_record_blob(Bytes{3, 0, 0, 0, 9}, 5, (1ull << 32) + 3, 2));
  EXPECT_EQ(record.encryption_key, Bytes{9});
  EXPECT_EQ(record.size, 5u);
  EXPECT_EQ(record.protection_class, 3u);
  EXPECT_EQ(record.last_modified, UtcTime(std::chrono::milliseconds(2000)));
  // Bytes that are no property list give a record without a key instead of an error.
  EXPECT_FALSE(parse_file_record(as_bytes(std::string_view("junk"))).encryption_key);
}

}  // namespace
}  // namespace velmora
