// The phone and backup methods end to end on the headless backend: a fake adb tool where
// the application looks for one, generated iPhone backups, scripted folder pickers, the real
// account store and the calling web view's event log.
#include "app/src/bridge/device_methods.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app/src/bridge/page_events.hpp"
#include "core/src/adb/adb_text.hpp"
#include "tests/bridge/bridge_app.hpp"
#include "tests/saves/save_fixtures.hpp"
#include "tests/support/backup_fixture.hpp"
#include "tests/support/fake_adb.hpp"

namespace velmora::bridge::testing {
namespace {

using velmora::testing::BackupFile;
using velmora::testing::FakeAdb;
using Args = std::vector<std::string>;

const std::string kImportPage = local_page("import.html");
const std::string kJpFiles = "/sdcard/Android/data/com.bushiroad.sirius/files";
const std::string kJpDomain = "AppDomain-com.bushiroad.sirius";
const std::string kStored = R"({"keys":["jp-51234567890"],"unreadable":0})";

Args shell(std::string command) { return {"-s", "S1", "shell", std::move(command)}; }

class DeviceMethodsTest : public BridgeApp {
 protected:
  void SetUp() override {
    build();
    app->manage(Device{});
  }

  /// The fake tool where `find_adb` looks under the configured home folder.
  FakeAdb& install_adb() {
    adb.emplace(dir / "Android/Sdk/platform-tools");
    return *adb;
  }

  Result<Json> call_import(std::string_view method, std::string_view args = "{}") {
    return call(kImportPage, method, parse_json(args).value());
  }

  long accounts_events() {
    const auto& log = main_view().eval_log;
    return std::count(log.begin(), log.end(), std::string(kAccountsChangedScript));
  }

  /// A backup holding one account's persist and cache documents in one folder.
  std::filesystem::path backup(const std::string& name, const velmora::testing::BackupKeys* keys = nullptr) {
    const auto folder = dir / "backups" / name;
    velmora::testing::write_backup(folder,
                                   {{std::string(40, 'a'), kJpDomain, "Documents/save/persist",
                                     velmora::testing::persist_json("51234567890")},
                                    {std::string(40, 'b'), kJpDomain, "Documents/save/cache",
                                     velmora::testing::cache_json("Mika", 2)}},
                                   keys);
    return folder;
  }

  std::optional<FakeAdb> adb;
};

TEST_F(DeviceMethodsTest, ArgumentsAndAMissingToolRejectWithTheirCodes) {
  struct Row {
    const char* method;
    const char* args;
    const char* expected;
  };
  // Without the tool every adb method answers "adb_missing" before it reads its arguments.
  const Row without_tool[] = {
      {"adbDevices", "{}", "adb_missing"},
      {"adbRead", "{}", "adb_missing"},
      {"adbPair", "{}", "adb_missing"},
      {"adbConnect", "{}", "adb_missing"},
      {"iosBackupRead", "{}", "path"},
      {"iosBackupRead", R"({"path":""})", "path"},
      {"iosBackupRead", R"({"path":7})", "path"},
  };
  for (const Row& row : without_tool) {
    EXPECT_EQ(call_import(row.method, row.args), fail(row.expected)) << row.method << " " << row.args;
  }
  install_adb();
  const Row with_tool[] = {
      {"adbRead", "{}", "serial"},
      {"adbRead", R"({"serial":""})", "serial"},
      {"adbPair", R"({"code":"123456"})", "address"},
      {"adbPair", R"({"address":"10.0.0.2:4000"})", "code"},
      {"adbPair", R"({"address":"10.0.0.2:4000","code":""})", "code"},
      {"adbConnect", "{}", "address"},
      {"adbConnect", R"({"address":null})", "address"},
  };
  for (const Row& row : with_tool) {
    EXPECT_EQ(call_import(row.method, row.args), fail(row.expected)) << row.method << " " << row.args;
  }
  EXPECT_TRUE(adb->calls().empty()) << "no tool run for a call with missing arguments";
}

TEST_F(DeviceMethodsTest, DevicesPairAndConnect) {
  auto& tool = install_adb();
  tool.respond({"devices", "-l"}, "List of devices attached\nS1 device usb:1 model:Pixel_7\nS2 unauthorized usb:2\n");
  tool.respond(shell("pm list packages"), "package:com.bushiroad.sirius\npackage:org.other\n");
  tool.respond({"pair", "10.0.0.2:4000", "123456"}, "Successfully paired to 10.0.0.2:4000\n");
  tool.respond({"pair", "10.0.0.2:4000", "000000"}, "Failed: Wrong password\n", 1);
  tool.respond({"connect", "10.0.0.2:5555"}, "connected to 10.0.0.2:5555\n");
  tool.respond({"connect", "10.0.0.3:5555"}, "failed to connect to 10.0.0.3:5555\n", 1);

  EXPECT_EQ(call_import("adbDevices"),
            parse_json(R"([{"serial":"S1","state":"device","model":"Pixel_7","releases":["com.bushiroad.sirius"]},)"
                       R"({"serial":"S2","state":"unauthorized","model":null,"releases":[]}])"));
  struct Row {
    const char* label;
    const char* method;
    const char* args;
    bool expected;
  };
  const Row rows[] = {
      {"paired", "adbPair", R"({"address":"10.0.0.2:4000","code":"123456"})", true},
      {"wrong code", "adbPair", R"({"address":"10.0.0.2:4000","code":"000000"})", false},
      {"connected", "adbConnect", R"({"address":"10.0.0.2:5555"})", true},
      {"refused", "adbConnect", R"({"address":"10.0.0.3:5555"})", false},
  };
  for (const Row& row : rows) EXPECT_EQ(call_import(row.method, row.args), Json(row.expected)) << row.label;

  tool.respond({"devices", "-l"}, "", 1, "daemon not running\n");
  EXPECT_EQ(call_import("adbDevices"), fail("adb devices failed"));
}

TEST_F(DeviceMethodsTest, AdbReadStoresTheAccountsAndRaisesTheEvent) {
  auto& tool = install_adb();
  const std::string folder = kJpFiles + "/0123456789abcdef";
  tool.respond(shell("ls -1p " + velmora::shell_quote(kJpFiles)), "0123456789abcdef/\nnot-a-save/\n");
  tool.respond(shell("ls -1p " + velmora::shell_quote(folder)), "persist\ncache\n");
  const std::pair<std::string, std::string> files[] = {{"persist", velmora::testing::persist_json("51234567890")},
                                                       {"cache", velmora::testing::cache_json("Mika", 2)}};
  for (const auto& [name, bytes] : files) {
    const std::string path = folder + "/" + name;
    tool.respond(shell("stat -c \"%s %Y\" " + velmora::shell_quote(path)), std::to_string(bytes.size()) + " 1700000000");
    tool.respond({"-s", "S1", "exec-out", "cat " + velmora::shell_quote(path)}, bytes);
  }
  EXPECT_EQ(call_import("adbRead", R"({"serial":"S1","release":"jp"})"), parse_json(kStored));
  ASSERT_TRUE(backend->run_until([&] { return accounts_events() == 1; }));
  EXPECT_TRUE(env->accounts->find("jp-51234567890").value().has_value());

  tool.respond(shell("ls -1p " + velmora::shell_quote(kJpFiles)), "", 1, "ls: Permission Denied\n");
  EXPECT_EQ(call_import("adbRead", R"({"serial":"S1","release":"jp"})"), fail("adb_access_denied"));
}

TEST_F(DeviceMethodsTest, IosBackupsListsTheRootsOrThePickedFolder) {
  if (std::getenv("APPDATA") == nullptr && std::getenv("USERPROFILE") == nullptr) {
    EXPECT_EQ(call_import("iosBackups"), Json(JsonArray{}));
  }
  EXPECT_EQ(call_import("iosBackups", R"({"pick":true})"), Json(nullptr)) << "cancelled picker";
  const auto folder = backup("one");
  backend->scripted_dialogs().push_folder(dir / "backups");
  auto listed = call_import("iosBackups", R"({"pick":true})");
  ASSERT_TRUE(listed.has_value()) << listed.error();
  JsonObject expected;
  expected.set("path", folder.string());
  expected.set("deviceName", nullptr);
  expected.set("productType", nullptr);
  expected.set("date", nullptr);
  expected.set("encrypted", false);
  EXPECT_EQ(*listed, Json(JsonArray{Json(std::move(expected))}));
  EXPECT_EQ(std::count_if(backend->scripted_dialogs().shown().begin(), backend->scripted_dialogs().shown().end(),
                          [](const auto& shown) { return shown.kind == "folder"; }),
            2);
}

TEST_F(DeviceMethodsTest, IosBackupReadStoresTheAccountsAndMapsFailures) {
  const velmora::testing::BackupKeys keys;
  const auto plain = backup("plain");
  const auto sealed = backup("sealed", &keys);
  EXPECT_EQ(call_import("iosBackupRead", R"({"path":")" + sealed.string() + R"("})"), fail("backup_password"));
  EXPECT_EQ(call_import("iosBackupRead", R"({"path":")" + sealed.string() + R"(","password":""})"),
            fail("backup_password"))
      << "an empty password counts as absent";
  EXPECT_EQ(call_import("iosBackupRead", R"({"path":")" + sealed.string() + R"(","password":"wrong"})"),
            fail("backup_password"));
  EXPECT_EQ(call_import("iosBackupRead", R"({"path":")" + (dir / "nothing").string() + R"("})"),
            fail("backup_unreadable"));
  backend->pump();
  EXPECT_EQ(accounts_events(), 0) << "a failed read imports nothing";

  EXPECT_EQ(call_import("iosBackupRead", R"({"path":")" + sealed.string() + R"(","password":"hunter2"})"),
            parse_json(kStored));
  ASSERT_TRUE(backend->run_until([&] { return accounts_events() == 1; }));
  ASSERT_TRUE(env->accounts->remove("jp-51234567890").has_value());
  EXPECT_EQ(call_import("iosBackupRead", R"({"path":")" + plain.string() + R"(","password":"ignored"})"),
            parse_json(kStored));
  ASSERT_TRUE(backend->run_until([&] { return accounts_events() == 2; }));
  EXPECT_TRUE(env->accounts->find("jp-51234567890").value().has_value());
}

TEST_F(DeviceMethodsTest, PluginMethodsAreUnsupportedHere) {
  const char* const calls[][2] = {
      {"deviceStatus", "{}"},         {"shizukuRequest", "{}"}, {"openShizuku", "{}"},
      {"shizukuRead", "{}"},          {"shizukuRead", R"({"release":"jp"})"},
      {"gameFolder", "{}"},           {"gameFolder", R"({"release":"intlStore"})"},
  };
  for (const auto& [method, args] : calls) {
    EXPECT_EQ(call_import(method, args), fail("unsupported")) << method << " " << args;
  }
  backend->pump();
  EXPECT_EQ(accounts_events(), 0);
}

TEST(GrantedReadJson, ReadsThePluginsReplies) {
  struct Row {
    const char* label;
    const char* reply;
    std::optional<std::size_t> files;
  };
  const Row rows[] = {
      {"two files, one without uri", R"({"id":"g1","files":[{"uri":"/a","packageId":"com.bushiroad.sirius",)"
                                     R"("modified":5},{"path":"x"}]})",
       1},
      {"no files", R"({"id":"g1","files":[]})", 0},
      {"id missing", R"({"files":[]})", std::nullopt},
      {"files not an array", R"({"id":"g1","files":{}})", std::nullopt},
      {"not an object", "[]", std::nullopt},
  };
  for (const Row& row : rows) {
    auto read = granted_read_from_json(parse_json(row.reply).value());
    ASSERT_EQ(read.has_value(), row.files.has_value()) << row.label;
    if (read) {
      EXPECT_EQ(read->files.size(), *row.files) << row.label;
    }
  }
  auto read = granted_read_from_json(
      parse_json(R"({"id":"g1","files":[{"uri":"/a","modified":"late"},{"uri":"/b","modified":5}]})").value());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->files[0].modified, 0) << "a non-integer time is no time";
  EXPECT_EQ(read->files[1].modified, 5);
  EXPECT_EQ(granted_folders_from_json(parse_json(R"({"folders":["a",{"uri":"b"},3]})").value()),
            (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace velmora::bridge::testing
