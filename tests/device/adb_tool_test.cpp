/*
 * Covers finding the adb program and running it as a child process. The search tests build
 * candidate files in a temporary folder and pass the environment in as a function, so the real
 * environment plays no part. The run tests use a scripted tool to check output, exit codes and how
 * shell failures are sorted into errors and empty results. The time limit is tested with a manual
 * clock, which needs the child and its timer to be running before the clock moves.
 */
#include "core/src/adb/adb_tool.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <map>

#include "tests/support/fake_adb.hpp"
#include "tests/support/run_task.hpp"
#include "tests/support/run_until.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::FakeAdb;
using testing::TempDir;

TEST(FindAdb, CandidateOrder) {
  TempDir dir;
  const auto make = [&](const char* relative) { return dir.write(relative, "#!/bin/sh\n"); };
  const auto resource = make("res/tools/adb/adb");
  const auto on_path = make("bin2/adb");
  const auto home = make("home/Android/Sdk/platform-tools/adb");
  const auto android_home = make("ah/platform-tools/adb");
  const auto sdk_root = make("sdk/platform-tools/adb");
  dir.make_dir("bin1/adb");  // a folder named adb is no tool

  struct Row {
    const char* label;
    std::optional<fs::path> resource;
    std::map<std::string, std::string> env;
    std::optional<fs::path> expected;
  };
  // The double colon makes an empty PATH entry between the two folders. The search has to pass
  // over it, and over the folder named adb in bin1, to reach bin2.
  const std::string path = (dir / "bin1").string() + "::" + (dir / "bin2").string();
  // Together the rows set the order: resource folder, PATH, ANDROID_HOME, ANDROID_SDK_ROOT, then
  // the SDK under HOME. A resource folder without the tool, like "none", does not end the search.
  const Row rows[] = {
      {"resource folder wins over PATH", dir / "res", {{"PATH", path}}, resource},
      {"PATH, folders named adb passed over", std::nullopt, {{"PATH", path}, {"ANDROID_HOME", (dir / "ah").string()}},
       on_path},
      {"ANDROID_HOME before ANDROID_SDK_ROOT", dir / "none",
       {{"ANDROID_HOME", (dir / "ah").string()}, {"ANDROID_SDK_ROOT", (dir / "sdk").string()}}, android_home},
      {"ANDROID_SDK_ROOT", std::nullopt, {{"ANDROID_SDK_ROOT", (dir / "sdk").string()}}, sdk_root},
      {"the SDK in the home folder", std::nullopt, {{"HOME", (dir / "home").string()}}, home},
      {"nothing", std::nullopt, {{"PATH", (dir / "bin1").string()}, {"HOME", dir.path().string()}}, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // Looks names up in the row's map alone, so variables set on the machine running the test
    // cannot change the outcome. An absent name is reported as unset, not as empty text.
    const AdbSearch search{row.resource, [&](const char* name) -> std::optional<std::string> {
                             auto found = row.env.find(name);
                             if (found == row.env.end()) return std::nullopt;
                             return found->second;
                           }};
    const auto found = find_adb(search);
    if (row.expected) {
      ASSERT_TRUE(found.has_value()) << found.error();
      EXPECT_EQ(*found, *row.expected);
    } else {
      EXPECT_EQ(found.error(), "adb_missing");
    }
  }
}

TEST(RunAdb, OutputsAndExitCode) {
  TempDir dir;
  FakeAdb adb(dir / "tool");
  // The byte 0xff can never occur in valid UTF-8, so the text has to be repaired before it is
  // passed on.
  adb.respond({"version"}, "Android Debug Bridge\n", 0, "note\xff\n");
  adb.respond({"broken"}, "", 3, "bad things\n");
  const AdbTool tool{adb.path()};
  auto ok = testing::run_task(run_adb(tool, {"version"}));
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(ok->stdout, "Android Debug Bridge\n");
  EXPECT_EQ(ok->stderr, "note\xef\xbf\xbd\n");  // invalid UTF-8 replaced
  EXPECT_TRUE(ok->success);
  auto bad = testing::run_task(run_adb(tool, {"broken"}));
  ASSERT_TRUE(bad.has_value());
  // A non-zero exit is still a completed run: the caller gets the output with success false. An
  // error is kept for runs that yield no result, such as the missing program below.
  EXPECT_FALSE(bad->success);
  EXPECT_EQ(bad->stderr, "bad things\n");
  EXPECT_EQ(adb.calls(), (std::vector<std::string>{"version", "broken"}));

  auto missing = testing::run_task(run_adb(AdbTool{dir / "nothing"}, {"version"}));
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(RunAdb, ShellFailures) {
  TempDir dir;
  FakeAdb adb(dir / "tool");
  adb.respond({"-s", "S", "shell", "ls a"}, "", 1, "ls: a: Permission Denied\n");
  adb.respond({"-s", "S", "shell", "ls b"}, "", 1, "opendir failed, permission denied");
  adb.respond({"-s", "S", "shell", "ls c"}, "partial", 1, "No such file or directory\n");
  adb.respond({"-s", "S", "shell", "ls d"}, "x\n", 0, "permission denied");
  const AdbTool tool{adb.path()};
  EXPECT_EQ(testing::run_task(adb_shell(tool, "S", "ls a")).error(), "adb_access_denied");
  EXPECT_EQ(testing::run_task(adb_shell(tool, "S", "ls b")).error(), "adb_access_denied");
  // Other failures give empty text, and the "partial" output already printed is thrown away. This
  // is what lets a missing folder read as an empty one.
  EXPECT_EQ(testing::run_task(adb_shell(tool, "S", "ls c")).value(), "");
  // With exit code 0 the error text is not looked at, even when it speaks of a refusal.
  EXPECT_EQ(testing::run_task(adb_shell(tool, "S", "ls d")).value(), "x\n");
}

// The arguments are taken by value because the coroutine may outlive the caller's expression. The
// tool and the result slot are references and must stay alive until the run ends.
Task<void> run_into(const AdbTool& tool, std::vector<std::string> args, std::optional<Result<AdbOutput>>& got) {
  got = co_await run_adb(tool, std::move(args));
}

Task<Result<AdbOutput>> run_past_the_limit(const AdbTool& tool, ManualClock& clock, const FakeAdb& adb) {
  std::optional<Result<AdbOutput>> got;
  std::vector<std::string> args{"hang"};
  spawn_on(co_await asio::this_coro::executor, run_into(tool, std::move(args), got));
  // Both conditions are needed. Advancing before the timer is registered would start the limit
  // from the later time, and without the pid file there would be no child to look for afterwards.
  EXPECT_TRUE(co_await testing::eventually([&] { return clock.sleepers() > 0 && fs::exists(adb.sleeper_pid_file()); }));
  clock.advance(kAdbTimeLimit - std::chrono::seconds(1));
  EXPECT_FALSE(got.has_value());
  // This brings the total to exactly kAdbTimeLimit, so the run must end at the limit and not some
  // time after it.
  clock.advance(std::chrono::seconds(1));
  EXPECT_TRUE(co_await testing::eventually([&] { return got.has_value(); }));
  co_return std::move(*got);
}

TEST(RunAdb, TimeLimitKillsTheChild) {
  TempDir dir;
  FakeAdb adb(dir / "tool");
  adb.hang({"hang"});
  ManualClock clock;
  const AdbTool tool{adb.path(), &clock};
  // One thread: the spawned run writes `got` while the test's coroutine polls it.
  auto result = testing::run_task(run_past_the_limit(tool, clock, adb), 1);
  EXPECT_EQ(result.error(), "connection timed out");
  std::ifstream pid_file(adb.sleeper_pid_file());
  pid_t pid = 0;
  pid_file >> pid;
  // If the file could not be read the pid stays 0, and kill with 0 addresses the test's own
  // process group, which would say nothing about the child.
  ASSERT_GT(pid, 0);
  // Signal 0 sends nothing and just asks whether the process exists. A child that died but was not
  // waited for would still be found.
  EXPECT_EQ(::kill(pid, 0), -1);  // killed and reaped
}

}  // namespace
}  // namespace velmora
