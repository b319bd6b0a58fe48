/*
 * Runs one helper program to its end, blocking the calling thread, and turns the outcome into a
 * number or an error. A failed start or wait gives an error; otherwise the child's exit code, or
 * the signal that ended it, becomes the result.
 */
#include "framework/src/services/spawn.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace velmora::framework {

Result<int> run_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("empty command");
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Its own process group, so a signal to ours (a terminal's Ctrl-C) leaves it alone.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  pid_t pid = 0;
  // posix_spawnp returns the error number instead of reporting it through errno, so the message
  // below is built from started.
  int started = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (started != 0) return fail(std::string(std::strerror(started)) + " (os error " + std::to_string(started) + ")");

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail("waitpid failed");
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by a signal gives 128 plus the signal's number, as shells do: SIGTERM, 15, gives
  // 143.
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace velmora::framework
