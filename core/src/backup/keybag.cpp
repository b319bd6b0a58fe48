#include "core/src/backup/keybag.hpp"

#include <algorithm>

namespace velmora {

namespace {

std::uint32_t read_be32(ByteView bytes, std::size_t at) noexcept {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

const Bytes* member(const KeybagGroup& group, std::string_view tag) {
  const auto found = group.find(tag);
  return found == group.end() ? nullptr : &found->second;
}

}  // namespace

std::string_view backup_read_error_code(BackupReadError error) noexcept {
  return error == BackupReadError::WrongPassword ? "backup_password" : "backup_unreadable";
}

Keybag parse_keybag(ByteView record) {
  Keybag keybag;
  std::optional<KeybagGroup> current;
  std::size_t offset = 0;
  while (record.size() - offset >= 8) {
    const std::string tag(reinterpret_cast<const char*>(record.data() + offset), 4);
    const std::size_t length = read_be32(record, offset + 4);
    if (length > record.size() - offset - 8) break;
    Bytes value(record.begin() + static_cast<std::ptrdiff_t>(offset + 8),
                record.begin() + static_cast<std::ptrdiff_t>(offset + 8 + length));
    if (tag == "UUID" && keybag.header.contains("UUID")) {
      if (current) keybag.classes.push_back(std::move(*current));
      current.emplace();
      (*current)[tag] = std::move(value);
    } else {
      (current ? *current : keybag.header)[tag] = std::move(value);
    }
    offset += 8 + length;
  }
  if (current) keybag.classes.push_back(std::move(*current));
  return keybag;
}

std::uint32_t keybag_integer(ByteView value) noexcept {
  std::uint32_t folded = 0;
  for (const auto byte : value) folded = (folded << 8) | byte;
  return folded;
}

std::optional<Bytes> aes_key_unwrap_checked(ByteView kek, ByteView wrapped) {
  if (wrapped.size() < 24 || wrapped.size() % 8 != 0) return std::nullopt;
  if (kek.size() != 16 && kek.size() != 32) return std::nullopt;
  auto unwrapped = aes_key_unwrap(kek, wrapped);
  if (!unwrapped) return std::nullopt;
  return std::move(*unwrapped);
}

std::expected<BackupClassKeys, BackupReadError> unlock_keybag(const Keybag& keybag, std::string_view password) {
  const auto& header = keybag.header;
  if (header.empty()) return std::unexpected(BackupReadError::Unreadable);
  Bytes key1;
  if (const Bytes* dpsl = member(header, "DPSL")) {
    const Bytes* dpic = member(header, "DPIC");
    if (dpic == nullptr) return std::unexpected(BackupReadError::Unreadable);
    // A count of 0 computes the first block function all the same, as 1 does.
    const std::uint64_t rounds = std::max<std::uint32_t>(1, keybag_integer(*dpic));
    auto derived = pbkdf2(Digest::sha256, as_bytes(password), *dpsl, rounds, 32);
    if (!derived) return std::unexpected(BackupReadError::Unreadable);
    key1 = std::move(*derived);
  } else {
    const auto bytes = as_bytes(password);
    key1.assign(bytes.begin(), bytes.end());
  }
  const Bytes* salt = member(header, "SALT");
  const Bytes* iter = member(header, "ITER");
  if (salt == nullptr || iter == nullptr) return std::unexpected(BackupReadError::Unreadable);
  const std::uint64_t rounds = std::max<std::uint32_t>(1, keybag_integer(*iter));
  auto kek = pbkdf2(Digest::sha1, key1, *salt, rounds, 32);
  std::fill(key1.begin(), key1.end(), 0);
  if (!kek) return std::unexpected(BackupReadError::Unreadable);
  if (keybag.classes.empty()) return std::unexpected(BackupReadError::WrongPassword);

  BackupClassKeys keys;
  for (const auto& group : keybag.classes) {
    const Bytes* wpky = member(group, "WPKY");
    const Bytes* clas = member(group, "CLAS");
    const Bytes* wrap = member(group, "WRAP");
    if (wpky == nullptr || clas == nullptr || wrap == nullptr) continue;
    if (wrap->empty() || (wrap->back() & 0x02) == 0) continue;
    auto key = aes_key_unwrap_checked(*kek, *wpky);
    if (!key) return std::unexpected(BackupReadError::WrongPassword);
    keys[keybag_integer(*clas)] = std::move(*key);
  }
  std::fill(kek->begin(), kek->end(), 0);
  if (keys.empty()) return std::unexpected(BackupReadError::WrongPassword);
  return keys;
}

std::expected<Bytes, BackupReadError> class_key_for(const BackupClassKeys& keys, std::uint32_t protection_class,
                                                    ByteView wrapped) {
  const auto found = keys.find(protection_class);
  if (found == keys.end()) return std::unexpected(BackupReadError::WrongPassword);
  auto key = aes_key_unwrap_checked(found->second, wrapped);
  if (!key) return std::unexpected(BackupReadError::WrongPassword);
  return std::move(*key);
}

}  // namespace velmora
