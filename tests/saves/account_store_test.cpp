// The account store on a real folder: lazy loading, order, merge, atomic writes, removal,
// the save import and the migration of older folders.
#include <gtest/gtest.h>

#include <thread>

#include "base/files.hpp"
#include "core/src/accounts/account_migration.hpp"
#include "core/src/accounts/account_store.hpp"
#include "core/src/accounts/import_saves.hpp"
#include "core/src/saves/account_document.hpp"
#include "core/src/saves/account_keys.hpp"
#include "tests/saves/save_fixtures.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::account_with;
using testing::at_ms;
using testing::TempDir;

std::vector<std::string> keys_of(const std::vector<GameAccount>& accounts) {
  std::vector<std::string> keys;
  for (const GameAccount& account : accounts) keys.push_back(account_key(account));
  return keys;
}

TEST(AccountStore, CreationTouchesNothingAndAMissingFolderIsEmpty) {
  TempDir dir;
  AccountStore store(dir / "accounts");
  EXPECT_FALSE(fs::exists(dir / "accounts"));
  auto accounts = store.accounts();
  ASSERT_TRUE(accounts.has_value()) << accounts.error();
  EXPECT_TRUE(accounts->empty());
  EXPECT_FALSE(fs::exists(dir / "accounts"));
}

TEST(AccountStore, ListsNewestSaveFirstAndSkipsForeignFiles) {
  TempDir dir;
  AccountStore store(dir / "accounts");
  dir.write("accounts/broken.json", "{not json");
  dir.write("accounts/other.json", R"({"schema":"velmora-gacha-history-v1"})");
  dir.write("accounts/notes.txt", "x");
  EXPECT_TRUE(store.accounts()->empty());
  ASSERT_TRUE(save_account(store, account_with("51234567890", "old", 100, std::nullopt)));
  ASSERT_TRUE(save_account(store, account_with("21234567890", "new", 300, std::nullopt)));
  ASSERT_TRUE(save_account(store, account_with("31234567890", "none", std::nullopt, 5)));
  ASSERT_TRUE(save_account(store, account_with("41234567890", "mid", 200, std::nullopt)));
  const std::vector<std::string> order{"intl-21234567890", "intl-41234567890", "jp-51234567890",
                                       "intl-31234567890"};
  EXPECT_EQ(keys_of(*store.accounts()), order);  // from the cache kept up by the saves
  store.reset_cache();
  EXPECT_EQ(keys_of(*store.accounts()), order);  // from the folder
}

TEST(AccountStore, CacheIsLazyUntilReset) {
  TempDir dir;
  AccountStore store(dir / "accounts");
  EXPECT_TRUE(store.accounts()->empty());
  // A file copied in behind the store's back (as the migration does) shows after a reset.
  GameAccount account = account_with("51234567890", "Mika", 1, std::nullopt);
  dir.write("accounts/" + account_file_name(account), write_json(account_document(account)));
  EXPECT_TRUE(store.accounts()->empty());
  store.reset_cache();
  EXPECT_EQ(keys_of(*store.accounts()), std::vector<std::string>{"jp-51234567890"});
}

// The stored cache is newer in one, the persist document in the other; the new one has no name.
TEST(SaveAccount, MergesPerKindAndFallsBackToTheStoredName) {
  TempDir dir;
  AccountStore store(dir / "accounts");
  ASSERT_TRUE(save_account(store, account_with("51234567890", "Stored", 500, 100)));
  auto merged = save_account(store, account_with("51234567890", std::nullopt, 400, 200));
  ASSERT_TRUE(merged.has_value()) << merged.error();
  EXPECT_EQ(merged->name, "Stored");
  EXPECT_EQ(merged->documents.at(DocumentKind::cache).modifiedAt, at_ms(500));
  EXPECT_EQ(merged->documents.at(DocumentKind::persist).modifiedAt, at_ms(200));
  EXPECT_EQ(merged->documents.at(DocumentKind::persist).data.find("_stamp")->number_text(), "200");

  // What is on disk is the merged account.
  store.reset_cache();
  auto reread = store.find("jp-51234567890");
  ASSERT_TRUE(reread.has_value() && reread->has_value());
  EXPECT_EQ((*reread)->name, "Stored");
  EXPECT_EQ((*reread)->documents.at(DocumentKind::cache).modifiedAt, at_ms(500));
  EXPECT_EQ((*reread)->documents.at(DocumentKind::persist).modifiedAt, at_ms(200));

  // A new name wins; a document with a time beats one without.
  GameAccount renamed{"51234567890", "Renamed", Release::jp, {}};
  document_map_insert(renamed.documents, DocumentKind::cache, StoredDocument{JsonObject{}, std::nullopt});
  auto again = save_account(store, renamed);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->name, "Renamed");
  EXPECT_EQ(again->documents.at(DocumentKind::cache).modifiedAt, at_ms(500));
}

TEST(SaveAccount, FailedWriteLeavesTheOldFileWhole) {
  TempDir dir;
  AccountStore store(dir / "accounts");
  GameAccount first = account_with("51234567890", "First", 100, std::nullopt);
  ASSERT_TRUE(save_account(store, first));
  fs::path file = dir / "accounts" / account_file_name(first);
  std::string before = *read_file(file);

  // A folder where the temporary file must go makes the write fail before the rename.
  fs::create_directories(atomic_temp_path(file));
  auto failed = save_account(store, account_with("51234567890", "Second", 900, std::nullopt));
  ASSERT_FALSE(failed.has_value());
  EXPECT_FALSE(failed.error().empty());
  EXPECT_EQ(*read_file(file), before);
  EXPECT_EQ((*store.find("jp-51234567890"))->name, "First");  // the cache did not move either
}

TEST(SaveAccount, KeepsTheAccountsFolderToItsOwner) {
  TempDir dir;
  fs::create_directories(dir / "accounts");
  fs::permissions(dir / "accounts", fs::perms::all);  // an older version's world-readable folder
  AccountStore store(dir / "accounts");
  ASSERT_TRUE(save_account(store, account_with("51234567890", "First", 100, std::nullopt)));
  EXPECT_EQ(fs::status(dir / "accounts").permissions(), fs::perms::owner_all);
}

TEST(SaveAccount, RefusesAProfileIdThatIsNoFileName) {
  TempDir dir;
  AccountStore store(dir / "accounts");
  for (const char* id : {"../51234567890", "", "12a", "1/2"}) {
    SCOPED_TRACE(id);
    auto saved = save_account(store, GameAccount{id, std::nullopt, Release::jp, {}});
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "profile_id");
  }
  EXPECT_FALSE(fs::exists(dir / "accounts"));
}

TEST(SaveAccount, ConcurrentSavesOfOneAccountKeepBothDocuments) {
  TempDir dir;
  AccountStore store(dir / "accounts");
  std::thread cache([&] { ASSERT_TRUE(save_account(store, account_with("51234567890", "A", 10, std::nullopt))); });
  std::thread persist([&] { ASSERT_TRUE(save_account(store, account_with("51234567890", "B", std::nullopt, 20))); });
  cache.join();
  persist.join();
  store.reset_cache();
  auto account = *store.find("jp-51234567890");
  ASSERT_TRUE(account.has_value());
  EXPECT_EQ(account->documents.size(), 2u);
}

TEST(AccountStore, RemovesByKey) {
  TempDir dir;
  AccountStore store(dir / "accounts");
  GameAccount account = account_with("51234567890", "Mika", 1, std::nullopt);
  ASSERT_TRUE(save_account(store, account));
  ASSERT_TRUE(save_account(store, account_with("21234567890", "Other", 2, std::nullopt)));
  EXPECT_EQ(store.remove("jp-00000000000").error(), "save_not_found");
  ASSERT_TRUE(store.remove("jp-51234567890").has_value());
  EXPECT_FALSE(fs::exists(dir / "accounts" / account_file_name(account)));
  EXPECT_EQ(keys_of(*store.accounts()), std::vector<std::string>{"intl-21234567890"});
  EXPECT_EQ(store.remove("jp-51234567890").error(), "save_not_found");
}

TEST(ImportSaves, StoresTheAccountsAndRaisesTheEventOncePerImport) {
  TempDir dir;
  AccountStore store(dir / "accounts");
  int events = 0;
  auto empty = import_saves(store, new_scan_result(), [&] { ++events; });
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(write_json(*empty), R"({"keys":[],"unreadable":0})");
  EXPECT_EQ(events, 1);  // an import ran, even one that found nothing

  ScanResult scan = new_scan_result();
  scan_add_account(scan, "a", account_with("51234567890", "Mika", 1, std::nullopt));
  scan_add_account(scan, "b", account_with("21234567890", "Rin", 2, std::nullopt));
  scan.unreadable = 3;
  auto reply = import_saves(store, std::move(scan), [&] { ++events; });
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(write_json(*reply), R"({"keys":["intl-21234567890","jp-51234567890"],"unreadable":3})");
  EXPECT_EQ(events, 2);
  EXPECT_EQ(store.accounts()->size(), 2u);
}

// A failing store ends the import with its error; what was stored stays, and only an import
// that stored something raises the event.
TEST(ImportSaves, AFailureKeepsWhatWasStored) {
  TempDir dir;
  AccountStore store(dir / "accounts");
  int events = 0;
  ScanResult scan = new_scan_result();
  scan_add_account(scan, "a", account_with("51234567890", "Mika", 1, std::nullopt));
  scan_add_account(scan, "b", GameAccount{"12a", std::nullopt, std::nullopt, {}});  // keyed after "jp-…"
  auto reply = import_saves(store, std::move(scan), [&] { ++events; });
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "profile_id");
  EXPECT_EQ(events, 1);
  EXPECT_EQ(keys_of(*store.accounts()), std::vector<std::string>{"jp-51234567890"});

  ScanResult only_bad = new_scan_result();
  scan_add_account(only_bad, "b", GameAccount{"12a", std::nullopt, std::nullopt, {}});
  EXPECT_FALSE(import_saves(store, std::move(only_bad), [&] { ++events; }).has_value());
  EXPECT_EQ(events, 1);
}

// Migration fixtures: the data folder is <root>/roaming/org.velmora.velmora.
class Migration : public ::testing::Test {
 protected:
  fs::path data() const { return dir_ / "roaming" / "org.velmora.velmora"; }
  fs::path target() const { return data() / "accounts"; }
  TempDir dir_;
};

TEST_F(Migration, NoOlderFolderCreatesNothing) {
  fs::create_directories(data());
  EXPECT_FALSE(migrate_accounts(data(), dir_ / "appdata"));
  EXPECT_FALSE(fs::exists(target()));
}

TEST_F(Migration, NeverOverwritesAndCopiesOnlyDotJson) {
  dir_.write("roaming/org.velmora.velmora/accounts/a.json", "kept");
  dir_.write("roaming/org.velmora.velmora/files/accounts/a.json", "older");
  dir_.write("roaming/org.velmora.velmora/files/accounts/b.JSON", "x");
  dir_.write("roaming/org.velmora.velmora/files/accounts/c.txt", "x");
  EXPECT_FALSE(migrate_accounts(data(), std::nullopt));
  EXPECT_EQ(*read_file(target() / "a.json"), "kept");
  EXPECT_FALSE(fs::exists(target() / "b.JSON"));
  EXPECT_FALSE(fs::exists(target() / "c.txt"));
}

TEST_F(Migration, ReadsAllThreeSourcesInOrder) {
  dir_.write("roaming/org.velmora.velmora/files/accounts/one.json", "1");
  dir_.write("roaming/files/accounts/one.json", "parent");
  dir_.write("roaming/files/accounts/two.json", "2");
  dir_.write("appdata/org.velmora/velmora/accounts/three.json", "3");
  EXPECT_TRUE(migrate_accounts(data(), dir_ / "appdata"));
  EXPECT_EQ(*read_file(target() / "one.json"), "1");  // the first source wins
  EXPECT_EQ(*read_file(target() / "two.json"), "2");
  EXPECT_EQ(*read_file(target() / "three.json"), "3");
}

// A copy that fails stops its folder, keeps what was copied, and the next folder still runs.
TEST_F(Migration, AFailedCopyStopsOnlyItsFolder) {
  fs::path first = data() / "files" / "accounts";
  dir_.write("roaming/org.velmora.velmora/files/accounts/a.json", "a");
  dir_.make_dir("roaming/org.velmora.velmora/files/accounts/b.json");  // a folder: its copy fails
  dir_.write("roaming/org.velmora.velmora/files/accounts/c.json", "c");
  dir_.write("appdata/org.velmora/velmora/accounts/z.json", "z");
  std::vector<std::string> listing;
  for (const auto& entry : fs::directory_iterator(first)) listing.push_back(entry.path().filename().string());

  EXPECT_TRUE(migrate_accounts(data(), dir_ / "appdata"));
  bool before_failure = true;
  for (const std::string& name : listing) {
    SCOPED_TRACE(name);
    if (name == "b.json") {
      before_failure = false;
      EXPECT_FALSE(fs::exists(target() / name));
      continue;
    }
    EXPECT_EQ(fs::exists(target() / name), before_failure);
  }
  EXPECT_EQ(*read_file(target() / "z.json"), "z");
}

}  // namespace
}  // namespace velmora
