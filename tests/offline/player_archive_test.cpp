/*
 * Checks how a player ZIP is judged and unpacked. The first cases cover the helpers for a single
 * entry: its name, its link and folder marks and its declared size. The rest build archives with
 * ZipWriter and run install_player_task, which unpacks into a staging folder beside the
 * destination. Success leaves the destination and removes the archive; the refused archives leave
 * the archive and no destination. Errors are either short codes such as player_size or the text of
 * the ZIP reader or file system, and the cases keep the two kinds apart.
 */
#include "app/src/offline/player_archive.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/src/offline/player_archive_entry.hpp"
#include "base/files.hpp"
#include "tests/offline/zip_writer.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmora::offline {
namespace {

namespace fs = std::filesystem;
using testing_support::ZipEntry;
using testing_support::ZipWriter;

TEST(PlayerArchiveEntry, NamesThatStayInsideTheFolder) {
  struct Row {
    const char* label;
    std::string name;
    bool enclosed;
  };
  const Row rows[] = {
      {"plain", "index.html", true},
      {"nested", "assets/a.png", true},
      {"climbs back down", "a/../b.js", true},
      {"dot", "./x.js", true},
      {"empty component", "a//b.js", true},
      {"backslash inside", "a\\b.js", true},
      {"parent", "../x.js", false},
      {"parent after folder", "a/../../x.js", false},
      {"backslash parent", "..\\x.js", false},
      {"absolute", "/x.js", false},
      {"backslash absolute", "\\x.js", false},
      {"network share", "\\\\host\\x.js", false},
      {"drive relative", "C:x.js", false},
      {"drive absolute", "c:/x.js", false},
      {"nul", std::string("a\0b.js", 6), false},
      {"colon later is not a drive", "ab:c.js", true},
  };
  for (const Row& row : rows) EXPECT_EQ(is_enclosed_entry_name(row.name), row.enclosed) << row.label;
}

TEST(PlayerArchiveEntry, LinksAndFolders) {
  // In a ZIP entry host 3 is Unix, and its file mode sits in the upper 16 bits of the attributes.
  // Octal 0120777 has the type of a symbolic link, 0100644 that of a regular file.
  EXPECT_TRUE(is_link_entry(3, 0120777u << 16));
  EXPECT_FALSE(is_link_entry(0, 0120777u << 16)) << "only Unix hosts make links";
  EXPECT_FALSE(is_link_entry(3, 0100644u << 16));
  EXPECT_FALSE(is_link_entry(3, 0));
  EXPECT_TRUE(is_directory_entry_name("assets/"));
  EXPECT_TRUE(is_directory_entry_name("assets\\"));
  EXPECT_FALSE(is_directory_entry_name("assets"));
}

TEST(PlayerArchiveEntry, DeclaredSizeBounds) {
  struct Row {
    const char* label;
    std::uint64_t total_before;
    std::uint64_t declared;
    bool accepted;
  };
  // Both limits are inclusive: (maximum - 10) + 10 is accepted, one byte more is not. In the last
  // row 5 + (UINT64_MAX - 2) wraps around to 2, which must not pass as a small total.
  const Row rows[] = {
      {"entry at its limit", 0, kPlayerEntryMaxBytes, true},
      {"entry one over", 0, kPlayerEntryMaxBytes + 1, false},
      {"sum at its limit", kPlayerArchiveMaxBytes - 10, 10, true},
      {"small entry crossing the sum", kPlayerArchiveMaxBytes, 1, false},
      {"wrapping sum", 5, UINT64_MAX - 2, false},
  };
  for (const Row& row : rows) {
    std::uint64_t total = row.total_before;
    EXPECT_EQ(add_declared_size(total, row.declared, kPlayerEntryMaxBytes, kPlayerArchiveMaxBytes), row.accepted)
        << row.label;
  }
}

// Archive and destination lie side by side in players/, both named by the same 64 characters, the
// archive with .zip added.
class PlayerArchiveInstall : public ::testing::Test {
 protected:
  PlayerArchiveInstall() {
    dir_.make_dir("players");
    destination_ = dir_ / "players" / std::string(64, 'a');
    archive_ = dir_ / "players" / (std::string(64, 'a') + ".zip");
  }

  Result<void> install(const ZipWriter& zip) {
    // Writes the archive anew on every call, because a successful install has removed it.
    dir_.write(archive_, zip.bytes());
    return install_player_task(destination_, archive_);
  }
  /// What every failure must leave: the archive, no destination, no staging folder.
  void expect_nothing_installed(const char* label) {
    EXPECT_TRUE(fs::exists(archive_)) << label;
    EXPECT_FALSE(fs::exists(destination_)) << label;
    EXPECT_FALSE(fs::exists(player_staging_path(destination_))) << label;
  }

  velmora::testing::TempDir dir_;
  fs::path destination_;
  fs::path archive_;
};

TEST_F(PlayerArchiveInstall, InstallsAndRemovesTheArchive) {
  ZipWriter zip;
  // Method 8 is DEFLATE, so this entry covers unpacking of compressed data and the creation of
  // nested folders.
  zip.folder("assets/").player_files().add({"assets/img/a.png", std::string(5000, 'x'), 8});
  ASSERT_TRUE(install(zip));
  EXPECT_EQ(read_file(destination_ / "player.js").value(), "play()");
  EXPECT_EQ(read_file(destination_ / "assets/img/a.png").value(), std::string(5000, 'x'));
  // The removed archive is the mark of success; after a refusal it is still there.
  EXPECT_FALSE(fs::exists(archive_));
  EXPECT_FALSE(fs::exists(player_staging_path(destination_)));
  EXPECT_EQ(player_staging_path(destination_).filename().string(), std::string(64, 'a') + ".installing");
}

TEST_F(PlayerArchiveInstall, OnlyFileEntriesMakeFolders) {
  ZipWriter zip;
  // A folder entry creates nothing by itself. Folders come into being only as parents of files.
  zip.folder("empty/").player_files();
  ASSERT_TRUE(install(zip));
  EXPECT_FALSE(fs::exists(destination_ / "empty"));
}

TEST_F(PlayerArchiveInstall, RefusedArchives) {
  // 2040 + 1 + 12 = 2053 bytes, just over the limit of 2048.
  const std::string long_name = std::string(2040, 'a') + "/bcdefghij.js";
  ZipEntry link{"link.js", "/etc/passwd"};
  link.external_attributes = 0120777u << 16;
  // Three bytes of DEFLATE data declared as ten. The unpacked count disagrees with the header and
  // gives player_size, while the stored entry below with the same mismatch fails in the reader.
  ZipEntry short_data{"short.js", "abc", 8};
  short_data.declared_size = 10;
  ZipEntry short_stored{"short.js", "abc"};
  short_stored.declared_size = 10;
  ZipEntry long_data{"long.js", "abcdefghij", 8};
  long_data.declared_size = 3;
  // With a wrong checksum the reader fails first. The same data with the right checksum has its
  // own case below and gives player_size.
  long_data.crc = 0;
  ZipEntry bad_crc{"crc.js", "abcdef"};
  bad_crc.crc = 0x12345678;
  // Method 12 is bzip2.
  ZipEntry bzip2{"bz.js", "abc", 12};
  // A folder that declares 0x7fffffff bytes, almost 2 GiB. The archive must still install, because
  // only file entries add to the declared total.
  ZipEntry big_directory{"dir/", {}, 8, 0x7fffffffu, {}, 3, 040755u << 16};
  struct Row {
    const char* label;
    ZipWriter zip;
    std::string expected;
  };
  // Adds the entry to an otherwise complete player, so a refusal can come only from that entry.
  auto with = [](ZipEntry entry) {
    ZipWriter zip;
    zip.player_files().add(std::move(entry));
    return zip;
  };
  auto named = [&](std::string name) { return with(ZipEntry{std::move(name), "x"}); };
  // player_entry means that a required file is not at the top level. player_archive covers links
  // and names that lead outside, hold a percent sign or a NUL. path covers names that stay inside
  // but are not in plain form, such as a/../b.js or ./x.js. An empty expected text marks a row
  // that must install.
  const Row rows[] = {
      {"empty archive", ZipWriter{}, "player_entry"},
      {"required files in a subfolder",
       ZipWriter{}.file("dist/index.html", "a").file("dist/player.js", "b").file("dist/player.css", "c"),
       "player_entry"},
      {"index.html only as a folder entry",
       ZipWriter{}.folder("index.html/").file("player.js", "b").file("player.css", "c"), "player_entry"},
      {"parent", named("../x.js"), "player_archive"},
      {"absolute", named("/x.js"), "player_archive"},
      {"backslash absolute", named("\\x.js"), "player_archive"},
      {"drive", named("C:x.js"), "player_archive"},
      {"percent", named("a%20b.js"), "player_archive"},
      {"nul (the reader reads it as a space)", named(std::string("x.js\0/../../y.js", 16)), "player_archive"},
      {"link", with(link), "player_archive"},
      {"climbs back", named("a/../b.js"), "path"},
      {"dot", named("./x.js"), "path"},
      {"empty segment", named("a//b.js"), "path"},
      {"backslash", named("a\\b.js"), "path"},
      {"colon", named("ab:c.js"), "path"},
      {"name over 2048 bytes", named(long_name), "path"},
      {"data shorter than declared", with(short_data), "player_size"},
      {"directory sizes are not counted", ZipWriter{}.add(big_directory).player_files(), ""},
  };
  for (const Row& row : rows) {
    // A refused row leaves its archive behind, so it is removed before the next one is written.
    fs::remove(archive_);
    auto result = install(row.zip);
    if (row.expected.empty()) {
      EXPECT_TRUE(result) << row.label << ": " << result.error();
      // Takes the installed player away, or the next refused row would find a destination that is
      // not its own.
      remove_dir_all_path(destination_).value();
      continue;
    }
    ASSERT_FALSE(result) << row.label;
    EXPECT_EQ(result.error(), row.expected) << row.label;
    expect_nothing_installed(row.label);
  }
  struct ReaderRow {
    const char* label;
    ZipWriter zip;
  };
  // Failures of the ZIP reader come back as its own text, not as one of our codes.
  const ReaderRow reader_rows[] = {
      {"wrong CRC", with(bad_crc)},
      {"stored data shorter than declared", with(short_stored)},
      {"data longer than declared, wrong CRC", with(long_data)},
      {"method other than stored and DEFLATE", with(bzip2)},
  };
  for (const ReaderRow& row : reader_rows) {
    fs::remove(archive_);
    auto result = install(row.zip);
    ASSERT_FALSE(result) << row.label;
    // The reader's text is not fixed here; it only has to be something other than our size code
    // and not empty.
    EXPECT_NE(result.error(), "player_size") << row.label;
    EXPECT_NE(result.error(), "") << row.label;
    expect_nothing_installed(row.label);
  }
}

TEST_F(PlayerArchiveInstall, DataLongerThanDeclaredWithTheRightChecksum) {
  ZipEntry entry{"long.js", "abcdefghij", 8};
  entry.declared_size = 3;
  ZipWriter zip;
  // The checksum matches the ten real bytes, so the reader is content and the comparison with the
  // declared three is what stops the install.
  zip.player_files().add(entry);
  auto result = install(zip);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "player_size");
  expect_nothing_installed("longer");
}

TEST_F(PlayerArchiveInstall, EntryCountLimit) {
  ZipWriter allowed;
  allowed.player_files();
  // player_files() adds 3 entries and the loop 4093 more, which makes 4096, the largest count
  // allowed. Folder entries count toward it although they create nothing.
  for (int i = 3; i < 4096; ++i) allowed.folder("d" + std::to_string(i) + "/");
  ASSERT_TRUE(install(allowed));
  // The second half expects no destination, so the first install has to go.
  remove_dir_all_path(destination_).value();

  allowed.folder("one-more/");
  auto result = install(allowed);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "player_archive");
  expect_nothing_installed("4097 entries");
}

TEST_F(PlayerArchiveInstall, DeflateBombStopsAtTheReadLimit) {
  // 200 MiB of zeros in about 200 KiB, declared as 10 bytes: the copy gives up one byte past
  // the largest allowed entry instead of filling the disk.
  ZipEntry bomb{"bomb.js", std::string(200u << 20, '\0'), 8};
  // Ten bytes pass the check of declared sizes, so only counting the bytes as they are unpacked
  // can stop this entry.
  bomb.declared_size = 10;
  ZipWriter zip;
  zip.player_files().add(std::move(bomb));
  auto result = install(zip);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "player_size");
  expect_nothing_installed("bomb");
}

TEST_F(PlayerArchiveInstall, EntryOfTheLargestAllowedSize) {
  ZipWriter zip;
  // The counterpart of the case above: an entry of exactly the limit must not be cut off by that
  // read limit.
  zip.player_files().add({"big.bin", std::string(kPlayerEntryMaxBytes, '\0'), 8});
  ASSERT_TRUE(install(zip));
  EXPECT_EQ(fs::file_size(destination_ / "big.bin"), kPlayerEntryMaxBytes);
}

TEST_F(PlayerArchiveInstall, LeftoverStaging) {
  // Files of an interrupted install must not end up in the new player, so the old staging folder
  // has to be emptied before unpacking.
  dir_.write(player_staging_path(destination_) / "old/stale.js", "old");
  ZipWriter zip;
  zip.player_files();
  ASSERT_TRUE(install(zip));
  EXPECT_FALSE(fs::exists(destination_ / "old"));

  remove_dir_all_path(destination_).value();
  // A plain file now blocks the staging path. The install must fail with an error that is none of
  // our codes. The shared check is not used here because it also demands that nothing exists at
  // the staging path.
  dir_.write(player_staging_path(destination_), "a plain file");
  auto result = install(zip);
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().starts_with("player_"));
  EXPECT_TRUE(fs::exists(archive_));
  EXPECT_FALSE(fs::exists(destination_));
}

TEST_F(PlayerArchiveInstall, NotAnArchive) {
  dir_.write(archive_, "this is not a zip file at all, it is far too plain");
  // Calls the task directly, as these bytes do not come from a ZipWriter.
  auto result = install_player_task(destination_, archive_);
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().starts_with("player_"));
  expect_nothing_installed("not a zip");
  fs::remove(archive_);
  // An archive that does not exist is an error too, not an empty install.
  EXPECT_FALSE(install_player_task(destination_, archive_));
}

}  // namespace
}  // namespace velmora::offline
