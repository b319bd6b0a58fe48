/*
 * Ends the life of a descriptor, silently in the destructor or with the error reported.
 */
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

Result<void> close_file(Fd& file) {
  // The field becomes -1 before the result is known, so the destructor cannot close the same
  // number again.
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
