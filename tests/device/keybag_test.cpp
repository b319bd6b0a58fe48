#include "core/src/backup/keybag.hpp"

#include <gtest/gtest.h>

#include "tests/support/backup_fixture.hpp"

namespace velmora {
namespace {

using testing::be32;
using testing::keybag_entry;

Bytes hex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  return out;
}

TEST(Keybag, ParsesGroupsAndDropsACutOffEntry) {
  Bytes record;
  keybag_entry(record, "UUID", Bytes(4, 1));
  keybag_entry(record, "SALT", Bytes(2, 2));
  keybag_entry(record, "SALT", Bytes(3, 3));  // a repeated tag replaces the earlier one
  keybag_entry(record, "UUID", Bytes(4, 4));
  keybag_entry(record, "CLAS", be32(1));
  keybag_entry(record, "UUID", Bytes(4, 5));
  keybag_entry(record, "CLAS", be32(2));
  Bytes cut = record;
  keybag_entry(cut, "WPKY", Bytes(40, 6));
  cut.resize(cut.size() - 1);
  const auto keybag = parse_keybag(cut);
  EXPECT_EQ(keybag.header.size(), 2u);
  EXPECT_EQ(keybag.header.at("SALT"), Bytes(3, 3));
  ASSERT_EQ(keybag.classes.size(), 2u);
  EXPECT_EQ(keybag.classes[1].at("CLAS"), be32(2));
  EXPECT_FALSE(keybag.classes[1].contains("WPKY"));
  EXPECT_TRUE(parse_keybag(Bytes{'U', 'U', 'I', 'D', 0, 0, 0, 9, 1}).header.empty());
}

TEST(Keybag, Integers) {
  EXPECT_EQ(keybag_integer(Bytes{}), 0u);
  EXPECT_EQ(keybag_integer(Bytes{0x01, 0x02}), 0x0102u);
  EXPECT_EQ(keybag_integer(Bytes{0xff, 0x00, 0x00, 0x27, 0x10}), 10000u);  // five bytes: last four count
}

TEST(Keybag, UnlockOutcomes) {
  const testing::BackupKeys keys;
  const auto good = unlock_keybag(parse_keybag(keys.keybag()), keys.password);
  ASSERT_TRUE(good.has_value());
  ASSERT_EQ(good->size(), 1u);
  EXPECT_EQ(good->at(3), keys.class3);

  Bytes salt_only;
  keybag_entry(salt_only, "UUID", Bytes(16, 1));
  keybag_entry(salt_only, "SALT", Bytes(8, 2));
  keybag_entry(salt_only, "ITER", be32(1));
  Bytes no_dpic;
  keybag_entry(no_dpic, "UUID", Bytes(16, 1));
  keybag_entry(no_dpic, "DPSL", Bytes(8, 2));
  keybag_entry(no_dpic, "SALT", Bytes(8, 2));
  keybag_entry(no_dpic, "ITER", be32(1));
  Bytes no_iter;
  keybag_entry(no_iter, "UUID", Bytes(16, 1));
  keybag_entry(no_iter, "SALT", Bytes(8, 2));

  struct Row {
    const char* label;
    Bytes record;
    std::string password;
    BackupReadError expected;
  };
  const Row rows[] = {
      {"wrong password", keys.keybag(), "wrong", BackupReadError::WrongPassword},
      {"empty password", keys.keybag(), "", BackupReadError::WrongPassword},
      {"one UUID only: no class groups", salt_only, "x", BackupReadError::WrongPassword},
      {"DPSL without DPIC", no_dpic, "x", BackupReadError::Unreadable},
      {"ITER missing", no_iter, "x", BackupReadError::Unreadable},
      {"empty record", Bytes{}, "x", BackupReadError::Unreadable},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const auto result = unlock_keybag(parse_keybag(row.record), row.password);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), row.expected);
  }
}

// Without "DPSL" the password goes straight into the SHA-1 derivation; a later group of the
// same class wins; an empty password opens a backup made with one.
TEST(Keybag, PasswordBytesWithoutFirstDerivation) {
  const Bytes salt(8, 7);
  const auto kek = pbkdf2(Digest::sha1, Bytes{}, salt, 1, 32).value();
  Bytes record;
  keybag_entry(record, "UUID", Bytes(16, 1));
  keybag_entry(record, "SALT", salt);
  keybag_entry(record, "ITER", Bytes{0, 0, 0, 0, 0});  // 0 counts as 1
  for (const std::uint8_t fill : {0x10, 0x20}) {
    keybag_entry(record, "UUID", Bytes(16, fill));
    keybag_entry(record, "CLAS", be32(2));
    keybag_entry(record, "WRAP", be32(2));
    keybag_entry(record, "WPKY", testing::aes_wrap(kek, Bytes(32, fill)));
  }
  const auto keys = unlock_keybag(parse_keybag(record), "");
  ASSERT_TRUE(keys.has_value());
  EXPECT_EQ(keys->at(2), Bytes(32, 0x20));
  EXPECT_EQ(class_key_for(*keys, 9, Bytes(40, 0)).error(), BackupReadError::WrongPassword);
  EXPECT_EQ(class_key_for(*keys, 2, Bytes(40, 0)).error(), BackupReadError::WrongPassword);
  EXPECT_EQ(class_key_for(*keys, 2, testing::aes_wrap(Bytes(32, 0x20), Bytes(32, 5))).value(), Bytes(32, 5));
}

TEST(Keybag, KeyUnwrap) {
  // RFC 3394 section 4.1: 128-bit data with a 128-bit key.
  const auto kek = hex("000102030405060708090A0B0C0D0E0F");
  const auto wrapped = hex("1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5");
  EXPECT_EQ(aes_key_unwrap_checked(kek, wrapped), hex("00112233445566778899AABBCCDDEEFF"));
  EXPECT_EQ(aes_key_unwrap_checked(kek, Bytes(16, 0)), std::nullopt);
  EXPECT_EQ(aes_key_unwrap_checked(kek, Bytes(25, 0)), std::nullopt);
  EXPECT_EQ(aes_key_unwrap_checked(Bytes(24, 0), wrapped), std::nullopt);
  auto tampered = wrapped;
  tampered[3] ^= 1;
  EXPECT_EQ(aes_key_unwrap_checked(kek, tampered), std::nullopt);
  EXPECT_EQ(backup_read_error_code(BackupReadError::Unreadable), "backup_unreadable");
  EXPECT_EQ(backup_read_error_code(BackupReadError::WrongPassword), "backup_password");
}

}  // namespace
}  // namespace velmora
