/*
 * Tests how a later start of an application finds the first one, hands its arguments over and
 * ends. The main test runs this same binary again as the later start, led to
 * `SingleInstanceChild.LaterStart` by a filter and to the shared folder by an environment
 * variable. Both processes must use the same identifier and runtime folder, or they would not
 * meet. The remaining tests call the claim, the hand-off, the folder check and the wire form
 * directly.
 */
#include "framework/src/services/single_instance.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "tests/framework/headless_app.hpp"

// POSIX leaves it to the program to declare this; the child's environment is built from it.
extern char** environ;

namespace velmora::framework::testing {
namespace {

// Put only into the child's environment, so an ordinary run of the suite skips `LaterStart`.
constexpr const char* kChildDir = "VELMORA_TEST_SI_DIR";

class SingleInstanceTest : public HeadlessApp {
 protected:
  /// Builds an app whose single-instance service guards `root` (as XDG_RUNTIME_DIR).
  void build_guarded() {
    auto owned = std::make_unique<HeadlessBackend>();
    backend = owned.get();
    Builder builder(std::move(owned));
    // The callback writes into the fixture, so the application must end first; `TearDown` resets
    // `app` while these members still exist.
    builder.plugin(single_instance_plugin([this](App&, std::vector<std::string> args, std::string cwd) {
      received_args = std::move(args);
      received_cwd = std::move(cwd);
    }));
    // Unlike `HeadlessApp::build`, this leaves `system_integration` at its default and answers for
    // XDG_RUNTIME_DIR too.
    AppConfig config;
    config.identifier = "org.example.demo";
    config.args = {"/usr/bin/demo"};
    auto dir = root;
    config.env = [dir](std::string_view name) -> std::optional<std::string> {
      if (name == "XDG_RUNTIME_DIR" || name == "HOME") return dir.string();
      return std::nullopt;
    };
    auto built = builder.build(std::move(config));
    ASSERT_TRUE(built.has_value()) << built.error();
    app.emplace(*built);
  }

  // Empty until a hand-off arrives, so `has_value` serves as the arrival signal.
  std::optional<std::vector<std::string>> received_args;
  std::string received_cwd;
};

// Run as the later start by `ASecondProcessHandsItsArgumentsOverAndExits`: the plugin's
// setup must end the process with 0 before the setup hook runs.
TEST(SingleInstanceChild, LaterStart) {
  const char* dir = std::getenv(kChildDir);
  if (dir == nullptr) GTEST_SKIP() << "only run as a child process";
  Builder builder(std::make_unique<HeadlessBackend>());
  builder.plugin(single_instance_plugin([](App&, std::vector<std::string>, std::string) {}));
  // `_Exit` ends the process without returning to gtest, so the parent sees this exact code: 42 if
  // the hook was reached, 43 if `build` returned.
  builder.setup([](App&) -> Result<void> { std::_Exit(42); });
  AppConfig config;
  config.identifier = "org.example.demo";
  config.args = {"/usr/bin/demo", "velmora://saves"};
  config.cwd = "/srv/work";
  std::string runtime = dir;
  config.env = [runtime](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_RUNTIME_DIR" || name == "HOME") return runtime;
    // Travels with the arguments; the parent expects this same token at its window's next focus.
    if (name == "XDG_ACTIVATION_TOKEN") return "token-7";
    return std::nullopt;
  };
  (void)builder.build(std::move(config));
  std::_Exit(43);  // the build returned: the guard let a second instance through
}

TEST_F(SingleInstanceTest, ASecondProcessHandsItsArgumentsOverAndExits) {
  build_guarded();
  // `env` and `argv` only point into these strings, so they must stay alive and unchanged until
  // `posix_spawn` has returned.
  std::string env_entry = std::string(kChildDir) + "=" + root.string();
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  env.push_back(env_entry.data());
  // The null pointer marks the end of the array, as it does for `argv`.
  env.push_back(nullptr);
  // On Linux this path leads to the running program, so the child is the same test binary.
  std::string exe = "/proc/self/exe";
  std::string filter = "--gtest_filter=SingleInstanceChild.LaterStart";
  char* argv[] = {exe.data(), filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, env.data()), 0);

  int status = -1;
  bool exited = false;
  ASSERT_TRUE(backend->run_until(
      [&] {
        // WNOHANG keeps the backend running while the child works. A child can be reaped only
        // once, so `exited` has to remember it; a later `waitpid` would not return `child` again.
        if (!exited && ::waitpid(child, &status, WNOHANG) == child) exited = true;
        return exited && received_args.has_value();
      },
      std::chrono::seconds(60)));
  ASSERT_TRUE(WIFEXITED(status));
  // A skipped child would also end with 0, which is why the loop above waits for the arguments as
  // well.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(*received_args, (std::vector<std::string>{"/usr/bin/demo", "velmora://saves"}));
  EXPECT_EQ(received_cwd, "/srv/work");
  // The hand-off's activation token goes to the next focus of a window.
  WindowOptions options;
  options.spec.label = "main";
  ASSERT_TRUE(app->create_window(std::move(options)).has_value());
  ASSERT_TRUE(app->window("main")->focus_now().has_value());
  EXPECT_EQ(backend->view("main")->focus_tokens, std::vector<std::string>{"token-7"});
}

TEST_F(SingleInstanceTest, LeftoverLockAndSocketDoNotKeepANewStartOut) {
  auto dir = root / "org.example.demo";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "lock") << "left by a crashed instance";
  std::ofstream(dir / "socket") << "stale";
  // The files exist but nobody holds the lock, so this start must become the first: a held lock
  // counts, not the presence of a file.
  auto first = claim_instance(dir);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->role, InstanceRole::first);
  // `first` still has its listener, so even a claim from the same process comes out as the later
  // one.
  auto second = claim_instance(dir);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->role, InstanceRole::later);
  first->listener.reset();  // the owner ends: its lock goes with it
  auto third = claim_instance(dir);
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->role, InstanceRole::first);
}

TEST_F(SingleInstanceTest, HandOffWithoutAListenerFailsInTime) {
  auto dir = root / "empty";
  std::filesystem::create_directories(dir);
  // The folder exists but has no socket in it, so the call must give up with an error.
  auto sent = send_hand_off(dir, {{"/usr/bin/demo"}, "/", ""}, 3, std::chrono::milliseconds(1));
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error(), "single_instance_unreachable");
}

TEST_F(SingleInstanceTest, PrivateFolderIsOursAndClosedToOthers) {
  auto env = [this](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_RUNTIME_DIR") return root.string();
    return std::nullopt;
  };
  // A folder that is already there must be closed to others, not taken as it is. The explicit
  // `chmod` is needed because the umask can remove bits from the mode of a new folder.
  std::filesystem::create_directories(root / "org.example.open");
  ::chmod((root / "org.example.open").c_str(), 0777);
  auto dir = single_instance_dir("org.example.open", env);
  ASSERT_TRUE(dir.has_value()) << dir.error();
  struct stat info{};
  // `lstat` does not follow links, so this is the mode of the entry itself. The mask keeps the
  // nine permission bits, which go from 0777 to 0700.
  ASSERT_EQ(::lstat(dir->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  std::filesystem::create_directories(root / "elsewhere");
  // The link leads to a real folder and is refused all the same, since its target could lie
  // anywhere.
  std::filesystem::create_directory_symlink(root / "elsewhere", root / "org.example.link");
  EXPECT_EQ(single_instance_dir("org.example.link", env).error(), "single_instance_dir");
}

TEST(HandOffWire, RoundTripAndRefusals) {
  // The quotes inside the second argument need escaping in JSON, so the round trip covers that
  // too.
  HandOff original{{"/usr/bin/demo", "velmora://auth?code=\"x\""}, "/home/u", "t"};
  auto decoded = decode_hand_off(encode_hand_off(original));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->args, original.args);
  EXPECT_EQ(decoded->cwd, original.cwd);
  EXPECT_EQ(decoded->activation_token, "t");
  // In turn: no text, an array in place of the object, `args` that is not an array, and an array
  // holding a number.
  for (const char* bad : {"", "[]", "{\"args\":\"x\"}", "{\"args\":[1]}"}) {
    EXPECT_FALSE(decode_hand_off(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace velmora::framework::testing
