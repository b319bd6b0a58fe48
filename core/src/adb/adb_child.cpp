#include "core/src/adb/adb_child.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read.hpp>
#include <boost/system/system_error.hpp>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmora {

namespace {

using Descriptor = asio::posix::stream_descriptor;

std::string errno_text(int code) { return std::strerror(code); }

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

Task<Result<std::string>> read_all(Descriptor* from, std::size_t limit) {
  std::string out;
  if (from == nullptr) co_return out;
  char buffer[16384];
  while (out.size() < limit) {
    auto [error, got] = co_await from->async_read_some(
        asio::buffer(buffer, std::min(sizeof buffer, limit - out.size())), asio::as_tuple(asio::use_awaitable));
    out.append(buffer, got);
    if (error == asio::error::eof) break;
    if (error == asio::error::operation_aborted) throw boost::system::system_error(error);
    if (error) co_return fail(error.message());
  }
  co_return out;
}

}  // namespace

struct AdbChild::Impl {
  pid_t pid = -1;
  bool reaped = false;
  std::optional<Descriptor> out;
  std::optional<Descriptor> err;
  std::optional<Descriptor> exit_watch;  // a pidfd: readable once the child has exited

  ~Impl() {
    if (pid <= 0 || reaped) return;
    // The child leads its own group: this ends the tool and anything it started in it.
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
};

AdbChild::AdbChild(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AdbChild::AdbChild(AdbChild&&) noexcept = default;
AdbChild& AdbChild::operator=(AdbChild&&) noexcept = default;
AdbChild::~AdbChild() = default;

Result<AdbChild> AdbChild::start(const asio::any_io_executor& executor, const std::filesystem::path& tool,
                                 const std::vector<std::string>& args, bool capture_stderr) {
  Pipe out;
  Pipe err;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(errno_text(errno));
  out.read = fds[0];
  out.write = fds[1];
  if (capture_stderr) {
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(errno_text(errno));
    err.read = fds[0];
    err.write = fds[1];
  }

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out.write, 1);
  if (capture_stderr) {
    posix_spawn_file_actions_adddup2(&setup.actions, err.write, 2);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&setup.attributes, 0);

  const std::string program = tool.string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  auto impl = std::make_unique<Impl>();
  const int started = ::posix_spawn(&impl->pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (started != 0) {
    impl->pid = -1;
    return fail(errno_text(started));
  }
  ::close(std::exchange(out.write, -1));
  if (capture_stderr) ::close(std::exchange(err.write, -1));

  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, impl->pid, 0));
  if (pidfd < 0) return fail(errno_text(errno));  // the Impl kills and reaps the child
  impl->exit_watch.emplace(executor, pidfd);
  impl->out.emplace(executor, std::exchange(out.read, -1));
  if (capture_stderr) impl->err.emplace(executor, std::exchange(err.read, -1));
  return AdbChild(std::move(impl));
}

Task<Result<std::string>> AdbChild::read_stdout(std::size_t limit) {
  co_return co_await read_all(impl_->out ? &*impl_->out : nullptr, limit);
}

Task<Result<std::string>> AdbChild::read_stderr(std::size_t limit) {
  co_return co_await read_all(impl_->err ? &*impl_->err : nullptr, limit);
}

Task<Result<int>> AdbChild::wait() {
  auto [error] = co_await impl_->exit_watch->async_wait(Descriptor::wait_read, asio::as_tuple(asio::use_awaitable));
  if (error == asio::error::operation_aborted) throw boost::system::system_error(error);
  if (error) co_return fail(error.message());
  int status = 0;
  pid_t done = -1;
  do {
    done = ::waitpid(impl_->pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  if (done < 0) co_return fail(errno_text(errno));
  impl_->reaped = true;
  co_return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace velmora
