/*
 * Runs the operations that list, pair, connect and read phones against a scripted tool that stands
 * in for adb. A test registers replies by argument list (output, exit code, error text), runs the
 * coroutine to its end, then compares the reply as JSON and, in some tests, the calls the tool
 * recorded. PhoneFixture joins such a tool with an account store and an event counter, because
 * reading saves also writes accounts. The scripted commands have to match the text the operations
 * build, quoting included.
 */
#include "core/src/adb/adb_operations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/src/adb/adb_text.hpp"
#include "tests/support/fake_adb.hpp"
#include "tests/saves/save_fixtures.hpp"
#include "tests/support/run_task.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmora {
namespace {

using testing::FakeAdb;
using testing::TempDir;

using Args = std::vector<std::string>;

// The command is one argument, so quotes inside it reach the phone's shell unchanged instead of
// being split on this side.
Args shell(std::string command) { return {"-s", "S1", "shell", std::move(command)}; }
const std::string kJp = "/sdcard/Android/data/com.bushiroad.sirius/files";
const std::string kStore = "/sdcard/Android/data/com.bilibili.sirius/files";
// Sixteen hex digits, which is the shortest name accepted as a save folder.
const std::string kSaveFolder = "0123456789abcdef";

TEST(AdbOperations, ListsDevicesWithTheirReleases) {
  TempDir dir;
  FakeAdb adb(dir / "tool");
  adb.respond({"devices", "-l"},
              "List of devices attached\nS1 device usb:1 model:Pixel_7\nS2 unauthorized usb:2\n");
  // The two lines end differently, and a \r left in place would spoil the first name. The reply
  // names the bilibili package first although the phone lists it second, so the phone's order is
  // not kept.
  adb.respond(shell("pm list packages"), "package:com.bushiroad.sirius\r\npackage:com.bilibili.sirius.official\n");
  const AdbTool tool{adb.path()};
  auto reply = testing::run_task(list_adb_devices(tool));
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(write_json(*reply),
            R"([{"serial":"S1","state":"device","model":"Pixel_7","releases":["com.bilibili.sirius.official","com.bushiroad.sirius"]},)"
            R"({"serial":"S2","state":"unauthorized","model":null,"releases":[]}])");
  EXPECT_EQ(adb.calls(), (Args{"devices -l", "-s S1 shell pm list packages"}));  // no query for S2

  // With no reply scripted the listing command fails, and that must surface as an error instead of
  // an empty device list.
  FakeAdb failing(dir / "failing");
  EXPECT_EQ(testing::run_task(list_adb_devices(AdbTool{failing.path()})).error(), "adb devices failed");
}

TEST(AdbOperations, PairAndConnect) {
  TempDir dir;
  FakeAdb adb(dir / "tool");
  adb.respond({"pair", "10.0.0.2:4000", "123456"}, "Successfully paired to 10.0.0.2:4000\n");
  adb.respond({"pair", "10.0.0.2:4000", "000000"}, "Failed: Wrong password\n", 1);
  adb.respond({"connect", "10.0.0.2:5555"}, "connected to 10.0.0.2:5555\n");
  adb.respond({"connect", "10.0.0.3:5555"}, "failed to connect\n", 1);
  const AdbTool tool{adb.path()};
  EXPECT_EQ(testing::run_task(pair_adb_device(tool, "10.0.0.2:4000", "123456")).value(), Json(true));
  // A refused pairing is an answer, not a failure: the reply holds false even though the tool
  // exited with 1.
  EXPECT_EQ(testing::run_task(pair_adb_device(tool, "10.0.0.2:4000", "000000")).value(), Json(false));
  EXPECT_EQ(testing::run_task(connect_adb_device(tool, "10.0.0.2:5555")).value(), Json(true));
  EXPECT_EQ(testing::run_task(connect_adb_device(tool, "10.0.0.3:5555")).value(), Json(false));
}

// The folder is declared first because the tool and the store are built inside it; it is also
// destroyed last.
struct PhoneFixture {
  TempDir dir;
  FakeAdb adb{dir / "tool"};
  AccountStore store{dir / "accounts"};
  int events = 0;

  // The callback captures this, so the fixture has to stay alive and in place while the import
  // runs.
  SaveImportTarget target() {
    return {store, [this] { ++events; }};
  }
  // Scripts the two calls a file takes: stat for size and time, then cat for the bytes. The size
  // in stat need not match the bytes, which lets a test claim 16777217 bytes while holding two.
  void file(const std::string& folder, const std::string& name, const std::string& stat, const std::string& bytes) {
    const std::string path = folder + "/" + name;
    adb.respond(shell("stat -c \"%s %Y\" " + shell_quote(path)), stat);
    adb.respond({"-s", "S1", "exec-out", "cat " + shell_quote(path)}, bytes);
  }
};

TEST(AdbOperations, ReadsTheSaveFilesOfEveryInstalledRelease) {
  PhoneFixture phone;
  auto& adb = phone.adb;
  adb.respond(shell("pm list packages"), "package:com.bilibili.sirius\npackage:com.bushiroad.sirius\n");
  // A missing game folder exits with 1 but counts as an empty listing, so the read goes on to the
  // next release.
  adb.respond(shell("ls -1p " + shell_quote(kStore)), "", 1, "ls: No such file or directory\n");
  // One of the four lines is entered. The others have 15 digits, a g that is no hex digit, or no
  // trailing slash to mark a folder.
  adb.respond(shell("ls -1p " + shell_quote(kJp)),
              kSaveFolder + "/\n0123456789abcde/\n0123456789abcdeg/\nplain.txt\n");
  const std::string folder = kJp + "/" + kSaveFolder;
  adb.respond(shell("ls -1p " + shell_quote(folder)), "persist's.json\ncache\nempty\nhuge\nbig-ok\nsub/\n");
  phone.file(folder, "persist's.json", "200 1700000000\n", testing::persist_json("51234567890"));
  // The stat reply has no time, which must not stop the file from being read.
  phone.file(folder, "cache", "100\n", testing::cache_json("Mika", 3));
  phone.file(folder, "empty", "0 1\n", "{}");
  // One byte over the limit of 16777216 (16 * 1024 * 1024); big-ok below sits exactly on it and is
  // copied.
  phone.file(folder, "huge", "16777217 1\n", "{}");
  phone.file(folder, "big-ok", "16777216 1\n", "{\"no\":\"marker\"}");

  auto reply = testing::run_task(read_adb_saves(AdbTool{adb.path()}, "S1", std::nullopt, phone.target()));
  ASSERT_TRUE(reply.has_value()) << reply.error();
  // The one unreadable file is big-ok, which was copied but is no known save. The empty and the
  // huge file were never copied, so they are not counted.
  EXPECT_EQ(write_json(*reply), R"({"keys":["jp-51234567890"],"unreadable":1})");
  // One notification covers the whole read, although two documents were stored.
  EXPECT_EQ(phone.events, 1);
  const auto accounts = phone.store.accounts();
  ASSERT_TRUE(accounts.has_value());
  ASSERT_EQ(accounts->size(), 1u);
  EXPECT_EQ(accounts->front().documents.size(), 2u);  // the cache joined by its folder
  const auto calls = adb.calls();
  for (const auto& call : calls) {
    // The slash matters: without it the accepted 16-digit folder would match this 15-digit prefix
    // too.
    EXPECT_EQ(call.find("0123456789abcde/"), std::string::npos);
    EXPECT_EQ(call.find("exec-out cat '" + folder + "/empty'"), std::string::npos);
    EXPECT_EQ(call.find("exec-out cat '" + folder + "/huge'"), std::string::npos);
  }
  // A single-quoted shell word cannot hold an apostrophe, so the word is closed, an escaped quote
  // added and the word reopened.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "-s S1 exec-out cat '" + folder + "/persist'\\''s.json'"),
            calls.end());
}

TEST(AdbOperations, ReadFailures) {
  struct Row {
    const char* label;
    std::function<void(FakeAdb&)> script;
    // Without a release the phone is asked for its packages. A given release goes straight to its
    // folder, so those rows script no package list.
    std::optional<Release> release;
    Result<std::string> expected;
  };
  const auto denied = [](FakeAdb& adb) {
    // Upper case on purpose: the refusal is recognised whatever its case.
    adb.respond(shell("ls -1p " + shell_quote(kJp)), "", 1, "opendir: PERMISSION DENIED");
  };
  const Row rows[] = {
      {"game folder refused", denied, Release::jp, fail("adb_access_denied")},
      {"nothing installed and none given", [](FakeAdb& adb) { adb.respond(shell("pm list packages"), "package:x\n"); },
       std::nullopt, std::string(R"({"keys":[],"unreadable":0})")},
      {"stat refused",
       [](FakeAdb& adb) {
         adb.respond(shell("ls -1p " + shell_quote(kJp)), kSaveFolder + "/\n");
         adb.respond(shell("ls -1p " + shell_quote(kJp + "/" + kSaveFolder)), "f\n");
         // A refusal on a single file ends the whole read with the access error; it is not skipped
         // like a file that fails to copy.
         adb.respond(shell("stat -c \"%s %Y\" " + shell_quote(kJp + "/" + kSaveFolder + "/f")), "", 1,
                     "Permission denied");
       },
       Release::jp, fail("adb_access_denied")},
      {"a file that cannot be copied is skipped",
       [](FakeAdb& adb) {
         adb.respond(shell("ls -1p " + shell_quote(kJp)), kSaveFolder + "/\n");
         adb.respond(shell("ls -1p " + shell_quote(kJp + "/" + kSaveFolder)), "f\n");
         // The size is accepted but no cat reply is scripted, so the copy fails. The file is left
         // out of the keys and out of the unreadable count.
         adb.respond(shell("stat -c \"%s %Y\" " + shell_quote(kJp + "/" + kSaveFolder + "/f")), "5");
       },
       Release::jp, std::string(R"({"keys":[],"unreadable":0})")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    PhoneFixture phone;
    row.script(phone.adb);
    auto reply = testing::run_task(read_adb_saves(AdbTool{phone.adb.path()}, "S1", row.release, phone.target()));
    if (row.expected) {
      ASSERT_TRUE(reply.has_value()) << reply.error();
      EXPECT_EQ(write_json(*reply), *row.expected);
    } else {
      EXPECT_EQ(reply.error(), row.expected.error());
    }
  }
}

}  // namespace
}  // namespace velmora
