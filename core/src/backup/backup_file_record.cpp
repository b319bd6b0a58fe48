#include "core/src/backup/backup_file_record.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "core/src/backup/property_list.hpp"

namespace velmora {

namespace {

// The element of "$objects" a UID node points at, or null.
plist_t archive_object(plist_t objects, plist_t uid_node) {
  const auto uid = plist_uid(uid_node);
  if (!uid || *uid >= plist_array_get_size(objects)) return nullptr;
  return plist_array_get_item(objects, static_cast<std::uint32_t>(*uid));
}

}  // namespace

BackupFileRecord parse_file_record(std::optional<ByteView> blob) {
  BackupFileRecord record;
  if (!blob) return record;
  const auto archive = parse_plist_dict(*blob);
  if (!archive) return record;
  plist_t objects = plist_member(archive->get(), "$objects");
  plist_t top = plist_member(archive->get(), "$top");
  if (objects == nullptr || plist_get_node_type(objects) != PLIST_ARRAY) return record;
  if (top == nullptr || plist_get_node_type(top) != PLIST_DICT) return record;
  plist_t root = archive_object(objects, plist_member(top, "root"));
  if (root == nullptr || plist_get_node_type(root) != PLIST_DICT) return record;

  plist_t key_object = archive_object(objects, plist_member(root, "EncryptionKey"));
  if (const auto data = plist_data(plist_member(key_object, "NS.data")); data && data->size() >= 5) {
    record.encryption_key = Bytes(data->begin() + 4, data->end());
  }
  record.size = plist_uint(plist_member(root, "Size")).value_or(0);
  record.protection_class = static_cast<std::uint32_t>(plist_uint(plist_member(root, "ProtectionClass")).value_or(0));
  if (const auto modified = plist_uint(plist_member(root, "LastModified"))) {
    // Seconds as a signed count; times beyond what milliseconds can hold count as absent.
    const auto seconds = static_cast<std::int64_t>(*modified);
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000;
    if (seconds <= kLimit && seconds >= -kLimit) {
      record.last_modified = UtcTime(std::chrono::milliseconds(seconds * 1000));
    }
  }
  return record;
}

std::optional<Bytes> decrypt_backup_file(ByteView key, ByteView encrypted) {
  if (key.size() != 32) return std::nullopt;
  const auto whole = encrypted.first(encrypted.size() - encrypted.size() % 16);
  const std::array<std::uint8_t, 16> zero_iv{};
  auto plain = aes_cbc_decrypt(key, zero_iv, whole, false);
  if (!plain) return std::nullopt;
  if (!plain->empty()) {
    const std::size_t pad = plain->back();
    if (pad >= 1 && pad <= 16 && pad <= plain->size() &&
        std::all_of(plain->end() - static_cast<std::ptrdiff_t>(pad), plain->end(),
                    [pad](std::uint8_t b) { return b == pad; })) {
      plain->resize(plain->size() - pad);
    }
  }
  return std::move(*plain);
}

}  // namespace velmora
