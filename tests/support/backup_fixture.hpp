#pragma once
// Builds iPhone backups for tests: a real keybag with password-wrapped class keys (a few
// derivation rounds instead of millions), a real "Manifest.db" and encrypted files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/crypto.hpp"
#include "tests/support/plist_builder.hpp"

namespace velmora::testing {

Bytes aes_wrap(ByteView kek, ByteView key);
/// AES-256-CBC, zero IV; PKCS#7 padding unless `raw` (then `plain` must be whole blocks).
Bytes aes_cbc_encrypt(ByteView key, ByteView plain, bool raw = false);

/// One entry of a keybag record.
void keybag_entry(Bytes& record, std::string_view tag, ByteView value);
Bytes be32(std::uint32_t value);

struct BackupRow {
  std::string file_id;
  std::string domain;
  std::string relative_path;
  std::int64_t flags = 1;
  /// The "file" column: a keyed archive, or NULL when none.
  std::optional<Bytes> file_blob;
};

/// A keyed archive as the backup writes for a file.
Bytes file_record_blob(std::optional<Bytes> wrapped_key_with_class, std::optional<std::uint64_t> size,
                       std::optional<std::uint64_t> protection_class, std::optional<std::uint64_t> last_modified);

/// A keyed archive whose root object holds `members` (name, object of `writer`): records
/// with values that libplist's own writer cannot store.
Bytes keyed_archive(BinaryPlistWriter& writer,
                    const std::vector<std::pair<std::string, BinaryPlistWriter::Ref>>& members);

/// Writes a "Manifest.db" with the table "Files" and `rows`.
void write_manifest_db(const std::filesystem::path& path, const std::vector<BackupRow>& rows);

/// Switches the database at `path` to write-ahead logging. `pending` rows are then written
/// into the log and left there, as a writer that stopped before its checkpoint leaves them;
/// the log's shared-memory index is removed, as a copied folder holds none.
void switch_to_wal(const std::filesystem::path& path, const std::vector<BackupRow>& pending = {});

/// An encrypted backup's keys: class 3 wrapped with the password, class 4 not. The two
/// derivation counts are a few rounds for tests; a phone writes 10,000,000 and 10,000.
struct BackupKeys {
  std::string password = "hunter2";
  std::uint32_t sha256_rounds = 3;
  std::uint32_t sha1_rounds = 2;
  Bytes class3 = Bytes(32, 0x33);
  Bytes class4 = Bytes(32, 0x44);
  Bytes keybag() const;
};

/// One file of a whole backup (`write_backup`), flags 1.
struct BackupFile {
  std::string file_id;
  std::string domain;
  std::string relative_path;
  std::string content;
};

/// Writes a whole backup into `folder`: "Manifest.plist", "Manifest.db" listing `files`, and
/// each file under its storage name. With `keys` the backup is encrypted: the database and
/// every file under keys wrapped with class 3, which the password unlocks.
void write_backup(const std::filesystem::path& folder, const std::vector<BackupFile>& files,
                  const BackupKeys* keys = nullptr);

}  // namespace velmora::testing
