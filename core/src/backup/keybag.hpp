#pragma once
// The keybag of an encrypted iPhone backup: a tag-length-value record of the class keys,
// each wrapped (RFC 3394) with a key derived from the backup password.
//
// The password, the first derived key and the key-encryption key live only on the stack of
// `unlock_keybag`; nothing here logs or stores them.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/crypto.hpp"

namespace velmora {

/// How reading a backup fails; the bridge sends "backup_unreadable" or "backup_password".
enum class BackupReadError { Unreadable, WrongPassword };
std::string_view backup_read_error_code(BackupReadError error) noexcept;

/// Tag → value; a later entry of the same tag replaces the earlier one.
using KeybagGroup = std::map<std::string, Bytes, std::less<>>;

struct Keybag {
  KeybagGroup header;
  std::vector<KeybagGroup> classes;
};

/// Protection class → unwrapped class key, for one read of one backup.
using BackupClassKeys = std::map<std::uint32_t, Bytes>;

/// The header holds every entry before the second "UUID"; each class group runs from one
/// "UUID" to the next. An entry cut off by the end of the record is dropped. Never fails.
Keybag parse_keybag(ByteView record);

/// An integer value: big-endian, folded into 32 bits (only the last four bytes count).
std::uint32_t keybag_integer(ByteView value) noexcept;

/// Derives the key-encryption key from `password` and unwraps every class key marked as
/// password-wrapped. Errors: `Unreadable` (header empty, "DPSL" without "DPIC", "SALT" or
/// "ITER" missing), `WrongPassword` (no class group, an unwrap that fails, no key unwrapped).
std::expected<BackupClassKeys, BackupReadError> unlock_keybag(const Keybag& keybag, std::string_view password);

/// RFC 3394 unwrap with the default initial value; none for a wrapped key shorter than 24
/// bytes or not a multiple of 8, a key-encryption key of neither 16 nor 32 bytes, or a
/// failed integrity check.
std::optional<Bytes> aes_key_unwrap_checked(ByteView kek, ByteView wrapped);

/// Unwraps `wrapped` with the key of `protection_class`. Error: `WrongPassword` when the
/// class has no key or the unwrap fails.
std::expected<Bytes, BackupReadError> class_key_for(const BackupClassKeys& keys, std::uint32_t protection_class,
                                                    ByteView wrapped);

}  // namespace velmora
