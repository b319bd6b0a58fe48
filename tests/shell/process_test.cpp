// The program's start-up as separate processes: this test binary runs itself again with one
// child case selected and its environment set.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "tests/shell/shell_app.hpp"

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace velmora::shell::testing {
namespace {

// Both names travel in the child's environment: the first selects the mode of ShellChild.Run, the
// second adds one start argument after the program's path.
constexpr const char* kChildMode = "VELMORA_SHELL_CHILD";
constexpr const char* kChildLink = "VELMORA_SHELL_CHILD_LINK";

// A started copy of this binary. The two files are named after the mode, so children that share a
// folder need different modes. With a pipe in use, the file for standard output is not created.
struct Child {
  pid_t pid = -1;
  fs::path out;
  fs::path err;
  int out_pipe = -1;  // the read end of the child's standard output, when asked for
};

/// Reads `child`'s piped output until it holds `text` or `limit` passed.
bool await_output(const Child& child, std::string_view text, std::chrono::seconds limit) {
  // The text may arrive in pieces, such as "rea" and "dy", so the search runs over everything read
  // so far.
  std::string seen;
  // One deadline for the whole wait: output that keeps coming without the text does not extend it.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (seen.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{child.out_pipe, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[256];
    ssize_t got = ::read(child.out_pipe, buffer, sizeof buffer);
    // Zero is the end of the output: a child that died before printing the text ends the wait at
    // once instead of using up the limit.
    if (got <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

// Starts this binary again with `mode` and `vars` in its environment. The caller has to collect
// the child with wait_child and, if it asked for the pipe, close out_pipe.
Child spawn_child(const std::string& mode, const std::map<std::string, std::string>& vars, const fs::path& dir,
                  bool pipe_output = false) {
  Child child{-1, dir / (mode + ".out"), dir / (mode + ".err")};
  std::vector<std::string> env_text = {std::string(kChildMode) + "=" + mode};
  for (const auto& [name, value] : vars) env_text.push_back(name + "=" + value);
  // The rest of the environment is passed on, but a folder variable that is not in `vars` is truly
  // unset in the child. The setup_fails case depends on this: with neither HOME nor XDG_DATA_HOME
  // there is no data folder to find.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    // The child's folders are the test's alone.
    if (text.starts_with("XDG_") || text.starts_with("HOME=") || text.starts_with("APPDATA=")) continue;
    env_text.emplace_back(text);
  }
  std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=ShellChild.Run"};
  // These arrays point into the strings of args and env_text, so both vectors have to be complete
  // by now. A later push_back could move the strings and leave the pointers dangling.
  std::vector<char*> argv, envp;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (auto& var : env_text) envp.push_back(var.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipe_ends[2] = {-1, -1};
  // Close-on-exec keeps the original pipe ends out of the started program. The copy made on
  // descriptor 1 does not inherit the flag and stays open there.
  if (pipe_output && ::pipe2(pipe_ends, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    child.out_pipe = pipe_ends[0];
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, child.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  posix_spawn_file_actions_addopen(&actions, 2, child.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_EQ(::posix_spawn(&child.pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held the write end, the pipe would never report its end, and await_output
  // could not notice a child that died early.
  if (pipe_ends[1] >= 0) ::close(pipe_ends[1]);
  return child;
}

// Blocks until the child has ended and returns the raw wait status, so that the caller can tell an
// exit code from a signal.
int wait_child(const Child& child) {
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  return status;
}

std::map<std::string, std::string> folders(const fs::path& root) {
  return {{"XDG_DATA_HOME", (root / "data").string()},
          {"XDG_STATE_HOME", (root / "state").string()},
          {"XDG_RUNTIME_DIR", (root / "run").string()},
          {"HOME", (root / "home").string()}};
}

// The child side. Skipped unless the parent selected a mode.
TEST(ShellChild, Run) {
  const char* mode_text = std::getenv(kChildMode);
  if (mode_text == nullptr) GTEST_SKIP() << "only run as a child process";
  // Each wrong turn has its own exit code for the parent to see: 3 when the start returned despite
  // the failing context, 4 when it reported an error, 5 when a second instance got through, and 6
  // when no focus request came.
  const std::string mode = mode_text;
  StartOptions options;
  auto owned = std::make_unique<framework::HeadlessBackend>();
  // Taken before the move, because the backend belongs to the options afterwards and the wait
  // below still needs it.
  framework::HeadlessBackend* backend = owned.get();
  options.backend = std::move(owned);
  options.args = {"/usr/bin/velmora"};
  if (const char* link = std::getenv(kChildLink)) options.args.push_back(link);
  options.cwd = "/";
  if (mode == "context_fails") {
    options.build_context = [](pages::PageTable) -> config::AppContext { throw std::runtime_error("no context"); };
    (void)start_app(std::move(options));
    std::_Exit(3);  // not reached: the start ends with 101
  }
  if (mode == "setup_fails") {
    std::exit(run(std::move(options)));  // not reached: the data folder is unknown
  }
  // "first" and "later": the single-instance guard is on.
  auto app = start_app(std::move(options));
  if (!app) {
    std::printf("start failed: %s\n", app.error().c_str());
    std::_Exit(4);
  }
  // A start that hands over ends the process with 0 inside start_app, so coming this far means
  // that the guard let a second instance in.
  if (mode == "later") {
    std::printf("setup ran\n");
    std::_Exit(5);
  }
  std::printf("ready\n");
  // Standard output is block-buffered on a pipe. Without the flush the parent would not see
  // "ready" while this process waits for the focus.
  std::fflush(stdout);
  bool focused = backend->run_until(
      [&] {
        auto* view = backend->view("main");
        return view != nullptr && std::ranges::find(view->actions, "focus") != view->actions.end();
      },
      std::chrono::seconds(60));
  std::printf(focused ? "focused\n" : "not focused\n");
  std::fflush(stdout);
  std::_Exit(focused ? 0 : 6);
}

class Process : public ShellApp {};

TEST_F(Process, AFailingContextRoutineEndsTheStartWith101) {
  Child child = spawn_child("context_fails", folders(root), root);
  int status = wait_child(child);
  ASSERT_TRUE(WIFEXITED(status)) << read_text(child.err).value_or("");
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_NE(read_text(child.err).value_or("").find("failed to create the generated application context"),
            std::string::npos);
}

TEST_F(Process, AFailingSetupAbortsWithTheStartMessageBeforeAnyWindow) {
  // The web engine's folder resolves, the data folder does not: setup's first step fails.
  Child child = spawn_child("setup_fails", {{"XDG_STATE_HOME", (root / "state").string()}}, root);
  int status = wait_child(child);
  // An abort ends the process by a signal, so there is no exit code to look at.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  const std::string err = read_text(child.err).value_or("");
  EXPECT_NE(err.find("velmora failed to start: data folder unknown"), std::string::npos) << err;
}

TEST_F(Process, ASecondStartHandsOverAndExits) {
  // Neither folders() nor spawn_child creates the runtime folder, and the XDG rules want it open
  // to its owner alone.
  fs::create_directories(root / "run");
  fs::permissions(root / "run", fs::perms::owner_all);
  Child first = spawn_child("first", folders(root), root, true);
  // The first instance holds the guard once it prints "ready" (after its setup).
  ASSERT_TRUE(await_output(first, "ready", std::chrono::seconds(60))) << read_text(first.err).value_or("");
  // The later child gets the same folders as the first, so that both meet at one guard. The link
  // reaches it as a command line argument.
  auto later_vars = folders(root);
  later_vars.emplace(kChildLink, "velmora://saves");
  Child later = spawn_child("later", later_vars, root);
  int later_status = wait_child(later);
  ASSERT_TRUE(WIFEXITED(later_status));
  EXPECT_EQ(WEXITSTATUS(later_status), 0) << read_text(later.out).value_or("");
  // The first child ends by itself, with 0 once its window was focused or with 6 after 60 seconds.
  // Its pipe stays open until then, because it still prints a result and writing to a pipe without
  // a reader would kill it with SIGPIPE.
  int first_status = wait_child(first);
  ASSERT_TRUE(WIFEXITED(first_status)) << read_text(first.err).value_or("");
  EXPECT_EQ(WEXITSTATUS(first_status), 0) << "the first instance was not brought forward";
  ::close(first.out_pipe);
}

}  // namespace
}  // namespace velmora::shell::testing
