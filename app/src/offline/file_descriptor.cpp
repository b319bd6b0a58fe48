#include "app/src/offline/file_descriptor.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/files.hpp"

namespace velmora::offline {

Fd::~Fd() {
  if (fd >= 0) ::close(fd);
}

Error errno_text() { return io_error_to_string(std::error_code(errno, std::system_category())); }

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text());
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Result<void> close_file(Fd& file) {
  if (::close(std::exchange(file.fd, -1)) != 0) return fail(errno_text());
  return {};
}

Result<std::uint64_t> sync_and_close(Fd& file) {
  if (::fsync(file.fd) != 0) return fail(errno_text());
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return fail(errno_text());
  if (auto closed = close_file(file); !closed) return fail(closed.error());
  return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace velmora::offline
