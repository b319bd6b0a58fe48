/*
 * Builds backups from the keys outward. The password is stretched into a key that wraps the class
 * 3 key, class 3 wraps one key for the database and one for the files, and those two encrypt the
 * contents. Each wrapped key is stored where a reader looks for it: in the keybag, the manifest
 * property list or a file's record. Rows enter the database through one insert helper, for a
 * finished manifest as well as for rows left in the write-ahead log. Keys, salts and IV are fixed,
 * so equal input gives equal ciphertext.
 */
#include "tests/support/backup_fixture.hpp"

#include <openssl/evp.h>
#include <plist/plist.h>
#include <sqlite3.h>

#include <fstream>
#include <stdexcept>

#include "tests/support/plist_builder.hpp"

namespace velmora::testing {

namespace {

Bytes cipher_run(const EVP_CIPHER* cipher, ByteView key, const std::uint8_t* iv, ByteView in, bool pad, bool wrap) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // OpenSSL refuses its key wrap ciphers unless this flag is set before the init call.
  if (wrap) EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
  EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), iv);
  EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
  // Room for what the cipher adds: key wrap adds 8 bytes, CBC padding 1 to 16. A 32-byte input
  // gives 40 bytes wrapped and 48 padded; the resize below cuts the rest.
  Bytes out(in.size() + 32);
  int n = 0;
  int total = 0;
  EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
  total = n;
  EVP_EncryptFinal_ex(ctx, out.data() + total, &n);
  total += n;
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(total));
  return out;
}

}  // namespace

// Any length other than 16 selects AES-256, so `kek` must be 16 or 32 bytes. The null IV selects
// the standard initial value, against which unwrapping checks the result.
Bytes aes_wrap(ByteView kek, ByteView key) {
  return cipher_run(kek.size() == 16 ? EVP_aes_128_wrap() : EVP_aes_256_wrap(), kek, nullptr, key, false, true);
}

Bytes aes_cbc_encrypt(ByteView key, ByteView plain, bool raw) {
  const std::uint8_t iv[16] = {};
  return cipher_run(EVP_aes_256_cbc(), key, iv, plain, !raw, false);
}

Bytes be32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// Layout: tag, big-endian 32-bit length, value. "VERS" with be32(3) takes 12 bytes: the four
// letters, 00 00 00 04, 00 00 00 03. The tag's own length is not stored, so callers pass four
// characters.
void keybag_entry(Bytes& record, std::string_view tag, ByteView value) {
  record.insert(record.end(), tag.begin(), tag.end());
  const auto length = be32(static_cast<std::uint32_t>(value.size()));
  record.insert(record.end(), length.begin(), length.end());
  record.insert(record.end(), value.begin(), value.end());
}

Bytes BackupKeys::keybag() const {
  const Bytes dpsl(20, 0xd1);
  const Bytes salt(20, 0x5a);
  // Two derivations in a row: the password with DPSL and DPIC under SHA-256, then that result with
  // SALT and ITER under SHA-1. Both salts and counts go into the record so that a reader can
  // repeat them.
  auto key1 = pbkdf2(Digest::sha256, as_bytes(password), dpsl, sha256_rounds, 32).value();
  auto kek = pbkdf2(Digest::sha1, key1, salt, sha1_rounds, 32).value();
  Bytes record;
  keybag_entry(record, "VERS", be32(3));
  keybag_entry(record, "UUID", Bytes(16, 0x01));
  keybag_entry(record, "DPSL", dpsl);
  keybag_entry(record, "DPIC", be32(sha256_rounds));
  keybag_entry(record, "SALT", salt);
  keybag_entry(record, "ITER", be32(sha1_rounds));
  // Entry order carries meaning: the first UUID belongs to the bag itself, and each later one
  // opens a new class key whose CLAS, WRAP and WPKY follow it.
  keybag_entry(record, "UUID", Bytes(16, 0x02));
  keybag_entry(record, "CLAS", be32(3));
  keybag_entry(record, "WRAP", be32(3));
  keybag_entry(record, "WPKY", aes_wrap(kek, class3));
  keybag_entry(record, "UUID", Bytes(16, 0x03));
  keybag_entry(record, "CLAS", be32(4));
  keybag_entry(record, "WRAP", be32(1));  // wrapped by the device only: never unlocked here
  keybag_entry(record, "WPKY", aes_wrap(Bytes(32, 0x99), class4));
  return record;
}

Bytes file_record_blob(std::optional<Bytes> wrapped_key_with_class, std::optional<std::uint64_t> size,
                       std::optional<std::uint64_t> protection_class, std::optional<std::uint64_t> last_modified) {
  // A uid is an index into this array, so the append order is fixed: 0 is "$null", 1 the file's
  // record, 2 the key object. Absent arguments leave their entry out, which allows incomplete
  // records.
  plist_t objects = plist_new_array();
  plist_array_append_item(objects, plist_new_string("$null"));
  plist_t root = plist_new_dict();
  if (size) plist_dict_set_item(root, "Size", plist_new_uint(*size));
  if (protection_class) plist_dict_set_item(root, "ProtectionClass", plist_new_uint(*protection_class));
  if (last_modified) plist_dict_set_item(root, "LastModified", plist_new_uint(*last_modified));
  if (wrapped_key_with_class) plist_dict_set_item(root, "EncryptionKey", plist_new_uid(2));
  plist_array_append_item(objects, root);
  if (wrapped_key_with_class) {
    plist_t key = plist_new_dict();
    plist_dict_set_item(key, "NS.data", plist_bytes(*wrapped_key_with_class));
    plist_array_append_item(objects, key);
  }
  plist_t archive = plist_new_dict();
  plist_dict_set_item(archive, "$objects", objects);
  plist_t top = plist_new_dict();
  plist_dict_set_item(top, "root", plist_new_uid(1));
  plist_dict_set_item(archive, "$top", top);
  const auto text = plist_binary(archive);
  return Bytes(text.begin(), text.end());
}

Bytes keyed_archive(BinaryPlistWriter& writer,
                    const std::vector<std::pair<std::string, BinaryPlistWriter::Ref>>& members) {
  std::vector<std::pair<BinaryPlistWriter::Ref, BinaryPlistWriter::Ref>> root;
  for (const auto& [name, value] : members) root.emplace_back(writer.ascii(name), value);
  const auto null = writer.ascii("$null");
  // The root dictionary lands at index 1, the number that the uid in "$top" names. Its members
  // refer to their value objects directly, not through uids.
  const auto objects = writer.array({null, writer.dict(root)});
  const auto top = writer.dict({{writer.ascii("root"), writer.uid(1)}});
  const auto archive = writer.dict({{writer.ascii("$objects"), objects}, {writer.ascii("$top"), top}});
  const auto text = writer.finish(archive);
  return Bytes(text.begin(), text.end());
}

namespace {

// Expects the table "Files" to exist. One prepared statement serves all rows, and the reset after
// each step makes it ready for new bindings.
void insert_rows(sqlite3* db, const std::vector<BackupRow>& rows) {
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO Files VALUES (?,?,?,?,?)", -1, &insert, nullptr);
  for (const auto& row : rows) {
    sqlite3_bind_text(insert, 1, row.file_id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, row.domain.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, row.relative_path.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 4, row.flags);
    if (row.file_blob) {
      sqlite3_bind_blob(insert, 5, row.file_blob->data(), static_cast<int>(row.file_blob->size()), SQLITE_TRANSIENT);
    } else {
      // Needed because a reset keeps old bindings: without it the row would store the blob of the
      // row before.
      sqlite3_bind_null(insert, 5);
    }
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
}

// Creates the file when it is missing. The caller closes the handle.
sqlite3* open_db(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite open");
  return db;
}

}  // namespace

void write_manifest_db(const std::filesystem::path& path, const std::vector<BackupRow>& rows) {
  sqlite3* db = open_db(path);
  // The column order must match the bind numbers in insert_rows, whose INSERT names no columns.
  sqlite3_exec(db,
               "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, file BLOB)",
               nullptr, nullptr, nullptr);
  insert_rows(db, rows);
  sqlite3_close(db);
}

void switch_to_wal(const std::filesystem::path& path, const std::vector<BackupRow>& pending) {
  sqlite3* db = open_db(path);
  // The mode is stored in the database file, so it outlasts this connection, even with no pending
  // rows.
  if (sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw std::runtime_error("journal mode");
  }
  if (!pending.empty()) {
    // Without this, closing the last connection would copy the rows into the database and delete
    // the log.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    insert_rows(db, pending);
  }
  sqlite3_close(db);
  // No error if the file is already gone, as after a normal close.
  std::filesystem::remove(path.string() + "-shm");
}

namespace {

void write_bytes(const std::filesystem::path& path, ByteView bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The class goes in front as four little-endian bytes, unlike the keybag's big-endian numbers.
// Only the low byte is filled, so it must be below 256. Class 3 with a 40-byte wrapped key gives
// 03 00 00 00 and 44 bytes in all.
Bytes with_class(std::uint32_t protection_class, const Bytes& wrapped) {
  Bytes out{static_cast<std::uint8_t>(protection_class), 0, 0, 0};
  out.insert(out.end(), wrapped.begin(), wrapped.end());
  return out;
}

}  // namespace

void write_backup(const std::filesystem::path& folder, const std::vector<BackupFile>& files, const BackupKeys* keys) {
  const Bytes db_key(32, 0xdb);
  const Bytes file_key(32, 0xf1);
  plist_t manifest = plist_new_dict();
  plist_dict_set_item(manifest, "IsEncrypted", plist_new_bool(keys != nullptr ? 1 : 0));
  if (keys != nullptr) {
    plist_dict_set_item(manifest, "BackupKeyBag", plist_bytes(keys->keybag()));
    plist_dict_set_item(manifest, "ManifestKey", plist_bytes(with_class(3, aes_wrap(keys->class3, db_key))));
  }
  const auto manifest_text = plist_binary(manifest);
  write_bytes(folder / "Manifest.plist", as_bytes(manifest_text));
  std::vector<BackupRow> rows;
  for (const auto& file : files) {
    // Files are spread over subfolders named by the first two characters of their id: "ab12" is
    // stored as ab/ab12.
    const auto path = folder / file.file_id.substr(0, 2) / file.file_id;
    if (keys == nullptr) {
      write_bytes(path, as_bytes(file.content));
      rows.push_back({file.file_id, file.domain, file.relative_path, 1, std::nullopt});
      continue;
    }
    write_bytes(path, aes_cbc_encrypt(file_key, as_bytes(file.content)));
    // Size records the plain length, because padding makes the stored file longer: 5 bytes of
    // content are stored as 16.
    rows.push_back({file.file_id, file.domain, file.relative_path, 1,
                    file_record_blob(with_class(3, aes_wrap(keys->class3, file_key)), file.content.size(), 3,
                                     1700000000)});
  }
  // SQLite writes the database to a plain file first. It is then either renamed, or encrypted as a
  // whole into "Manifest.db" and removed.
  const auto plain_db = folder / "Manifest.plain";
  write_manifest_db(plain_db, rows);
  if (keys == nullptr) {
    std::filesystem::rename(plain_db, folder / "Manifest.db");
    return;
  }
  std::ifstream in(plain_db, std::ios::binary);
  const std::string plain((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  write_bytes(folder / "Manifest.db", aes_cbc_encrypt(db_key, as_bytes(plain)));
  std::filesystem::remove(plain_db);
}

}  // namespace velmora::testing
