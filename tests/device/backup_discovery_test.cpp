/*
 * Checks how iOS backups are found under root folders and summarised. Helpers write small backup
 * folders with property lists; the tests then read one summary, or list roots, and compare fields
 * and order. Values come from Info.plist first and from Manifest.plist otherwise, and much of the
 * table is about when that fallback applies. The remaining tests cover folders that are no
 * backups, default roots taken from the environment, and the JSON form.
 */
#include "core/src/backup/backup_discovery.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "tests/support/scoped_env.hpp"
#include "tests/support/plist_builder.hpp"
#include "tests/support/run_task.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmora {
namespace {

using namespace std::string_view_literals;

using testing::ScopedEnv;
using testing::TempDir;

// 2021-01-01T00:00:00Z and one day apart.
constexpr std::int64_t kDay = 86'400;
constexpr std::int64_t kBase = 1'609'459'200;

// The defaults describe the smallest backup that is still listed: both property lists are empty
// dictionaries. A test overrides just the part it is about.
struct BackupFiles {
  std::function<void(plist_t)> manifest = [](plist_t) {};
  std::function<void(plist_t)> info = [](plist_t) {};
  bool with_info = true;
  bool xml = false;
};

void write_backup(const TempDir& dir, const std::string& name, const BackupFiles& files) {
  // The content is not a real database. Discovery accepts it, so a summary depends on the file
  // being there and not on what it holds.
  dir.write(name + "/Manifest.db", "db");
  plist_t manifest = plist_new_dict();
  files.manifest(manifest);
  dir.write(name + "/Manifest.plist", files.xml ? testing::plist_xml(manifest) : testing::plist_binary(manifest));
  // Leaving the file out differs from writing an empty one, and both must lead to the values in
  // the manifest.
  if (files.with_info) {
    plist_t info = plist_new_dict();
    files.info(info);
    dir.write(name + "/Info.plist", testing::plist_binary(info));
  }
}

TEST(BackupDiscovery, SummaryFields) {
  struct Row {
    const char* label;
    BackupFiles files;
    std::optional<std::string> device;
    std::optional<std::string> product;
    std::optional<std::uint64_t> date;
    bool encrypted;
  };
  // Fills in the fallback values. The names sit in the nested Lockdown dictionary, while Date is
  // at the top of the manifest.
  const auto lockdown = [](plist_t manifest) {
    plist_t lock = plist_new_dict();
    plist_dict_set_item(lock, "DeviceName", plist_new_string("Lock phone"));
    plist_dict_set_item(lock, "ProductType", plist_new_string("iPhone9,1"));
    // From here the manifest owns the nested dictionary, so it is not freed separately.
    plist_dict_set_item(manifest, "Lockdown", lock);
    plist_dict_set_item(manifest, "Date", testing::plist_unix_date(kBase));
  };
  // Each field falls back on its own. A Device Name of the wrong type blocks the fallback and
  // gives no name, while a date before 1970 is passed over in favour of Date. Dates are reported
  // in milliseconds: kBase + kDay is 1609545600 seconds, so the first row expects 1609545600000.
  const Row rows[] = {
      {"info wins",
       {.manifest = [&](plist_t m) { lockdown(m); plist_dict_set_item(m, "IsEncrypted", plist_new_bool(1)); },
        .info =
            [](plist_t i) {
              plist_dict_set_item(i, "Device Name", plist_new_string("Mia's phone"));
              plist_dict_set_item(i, "Product Type", plist_new_string("iPhone14,2"));
              plist_dict_set_item(i, "Last Backup Date", testing::plist_unix_date(kBase + kDay));
            }},
       "Mia's phone", "iPhone14,2", (kBase + kDay) * 1000ull, true},
      {"no Info.plist falls back to Lockdown and Date",
       {.manifest = lockdown, .with_info = false},
       "Lock phone", "iPhone9,1", kBase * 1000ull, false},
      {"a numeric Device Name does not fall back",
       {.manifest = lockdown, .info = [](plist_t i) { plist_dict_set_item(i, "Device Name", plist_new_uint(7)); }},
       std::nullopt, "iPhone9,1", kBase * 1000ull, false},
      {"Last Backup Date before 1970 uses Date",
       {.manifest = lockdown,
        .info = [](plist_t i) { plist_dict_set_item(i, "Last Backup Date", testing::plist_unix_date(-kDay)); }},
       "Lock phone", "iPhone9,1", kBase * 1000ull, false},
      {"IsEncrypted as text is false, XML manifest",
       {.manifest = [](plist_t m) { plist_dict_set_item(m, "IsEncrypted", plist_new_string("true")); },
        .xml = true},
       std::nullopt, std::nullopt, std::nullopt, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    TempDir dir;
    write_backup(dir, "b", row.files);
    const auto summary = read_backup_summary(dir / "b");
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->path, (dir / "b").string());
    EXPECT_EQ(summary->deviceName, row.device);
    EXPECT_EQ(summary->productType, row.product);
    EXPECT_EQ(summary->date, row.date);
    EXPECT_EQ(summary->encrypted, row.encrypted);
  }
}

// Text read from UTF-16 may hold U+0000; the listing keeps it and goes on.
TEST(BackupDiscovery, TextHoldingNul) {
  // The sv suffix keeps the full length. A plain literal would be read as a C string and end at
  // the NUL, after the bullet.
  const std::string name("Mia\xE2\x80\xA2\0phone"sv);
  TempDir dir;
  testing::BinaryPlistWriter info;
  // The bullet is outside ASCII, hence the UTF-16 form. The product type is a lone NUL, which must
  // come back as a string of length one and not as empty or missing.
  dir.write("a/Info.plist", info.finish(info.dict({{info.ascii("Device Name"), info.text16(u"Mia\u2022\0phone"sv)},
                                                   {info.ascii("Product Type"), info.text16(u"\0"sv)}})));
  dir.write("a/Manifest.plist", testing::plist_binary(plist_new_dict()));
  dir.write("a/Manifest.db", "db");
  // The second backup has no Info.plist, so the same name takes the path through Lockdown.
  testing::BinaryPlistWriter manifest;
  const auto lockdown = manifest.dict({{manifest.ascii("DeviceName"), manifest.text16(u"Mia\u2022\0phone"sv)}});
  dir.write("b/Manifest.plist", manifest.finish(manifest.dict({{manifest.ascii("Lockdown"), lockdown}})));
  dir.write("b/Manifest.db", "db");

  const auto listed = testing::run_task(list_ios_backups_task({dir.path()}));
  ASSERT_EQ(listed.size(), 2u);
  for (const auto& summary : listed) {
    EXPECT_EQ(summary.deviceName, name) << summary.path;
  }
  // Neither backup has a date, so the test picks the one it needs by path and does not rely on
  // their order.
  const auto& from_info = listed[0].path.ends_with("/a") ? listed[0] : listed[1];
  EXPECT_EQ(from_info.productType, std::string(1, '\0'));
  EXPECT_NE(write_json(backup_summary_json(from_info)).find("\"deviceName\":\"Mia\xE2\x80\xA2\\u0000phone\""),
            std::string::npos);
}

TEST(BackupDiscovery, FoldersThatAreNotBackups) {
  TempDir dir;
  // Each folder breaks one condition: no Manifest.plist, one that does not parse, a Manifest.db
  // that is a folder, and a plist whose root is an array. One bad neighbour must not keep "real"
  // from being listed.
  dir.write("no-plist/Manifest.db", "db");
  dir.write("bad-plist/Manifest.db", "db");
  dir.write("bad-plist/Manifest.plist", "not a property list");
  dir.make_dir("db-folder/Manifest.db");
  dir.write("db-folder/Manifest.plist", testing::plist_binary(plist_new_dict()));
  dir.write("array-plist/Manifest.db", "db");
  dir.write("array-plist/Manifest.plist", testing::plist_binary(plist_new_array()));
  dir.write("loose-file", "x");
  write_backup(dir, "real", {});
  const auto listed = list_ios_backups({dir.path()});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].path, (dir / "real").string());
  // A root that is missing or is a plain file adds nothing and raises no error.
  EXPECT_TRUE(list_ios_backups({dir / "missing", dir / "loose-file"}).empty());
}

TEST(BackupDiscovery, OrderWithinAndAcrossRoots) {
  TempDir one;
  const auto dated = [](std::int64_t when) {
    // The date is captured by value because the stored function runs after this lambda has
    // returned.
    return BackupFiles{.info = [when](plist_t i) {
      plist_dict_set_item(i, "Last Backup Date", testing::plist_unix_date(when));
    }};
  };
  write_backup(one, "a-old", dated(kBase));
  write_backup(one, "b-undated", {});
  write_backup(one, "c-new", dated(kBase + 2 * kDay));
  write_backup(one, "d-mid", dated(kBase + kDay));
  TempDir two;
  write_backup(two, "only", {});

  // The third root is itself a backup that also lies inside the first root.
  const auto listed = testing::run_task(list_ios_backups_task({one.path(), two.path(), one / "c-new"}));
  std::vector<std::string> paths;
  for (const auto& s : listed) paths.push_back(s.path);
  // Within a root the newest comes first and undated backups last. Roots keep the order given,
  // whatever their dates, and nothing is merged: c-new appears once through its parent and once as
  // a root.
  const std::vector<std::string> expected{(one / "c-new").string(), (one / "d-mid").string(),
                                          (one / "a-old").string(), (one / "b-undated").string(),
                                          (two / "only").string(),  (one / "c-new").string()};
  EXPECT_EQ(paths, expected);
}

TEST(BackupDiscovery, PickedFolderThatIsABackupHidesItsSubFolders) {
  TempDir dir;
  // The name "." puts the backup files directly into the root folder.
  write_backup(dir, ".", {});
  write_backup(dir, "inner", {});
  const auto listed = list_ios_backups({dir.path()});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].path, dir.path().string());
}

TEST(BackupDiscovery, RootsComeOnlyFromAbsoluteVariables) {
  // A null pointer stands for a variable that is not set, which has to give the same result as an
  // empty or relative value: no root from it.
  const struct {
    const char* label;
    const char* appdata;
    const char* userprofile;
    std::vector<std::filesystem::path> roots;
  } rows[] = {
      {"both set", "/data/roaming", "/home/u",
       {"/data/roaming/Apple Computer/MobileSync/Backup", "/home/u/Apple/MobileSync/Backup"}},
      {"neither set", nullptr, nullptr, {}},
      {"empty is no folder", "", "/home/u", {"/home/u/Apple/MobileSync/Backup"}},
      {"relative would follow the working folder", "roaming", nullptr, {}},
  };
  for (const auto& row : rows) {
    // The variables are set for one iteration at a time, so a row does not see the values of the
    // row before.
    ScopedEnv appdata("APPDATA", row.appdata);
    ScopedEnv userprofile("USERPROFILE", row.userprofile);
    EXPECT_EQ(ios_backup_roots(), row.roots) << row.label;
  }
}

TEST(BackupDiscovery, JsonForm) {
  const IosBackupSummary summary{"/b", "Phone", std::nullopt, 5, true};
  // A missing value is written as null and its key is kept, so readers find the same five keys
  // either way.
  EXPECT_EQ(write_json(backup_summary_json(summary)),
            R"({"path":"/b","deviceName":"Phone","productType":null,"date":5,"encrypted":true})");
}

}  // namespace
}  // namespace velmora
