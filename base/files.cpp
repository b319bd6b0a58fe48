#include "base/files.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace velmora {
namespace {

namespace fs = std::filesystem;

/// Closes a descriptor on every path out of a scope, keeping errno of the failure.
class Fd {
 public:
  explicit Fd(int fd) noexcept : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) {
      const int saved = errno;
      ::close(fd_);
      errno = saved;
    }
  }
  [[nodiscard]] int get() const noexcept { return fd_; }
  /// Closes now and reports the result (a deferred write error can surface here).
  bool close() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

Result<void> remove_contents(int dir_fd);

/// Removes one entry of the open folder `dir_fd`. Sub-folders are opened relative to their
/// parent with O_NOFOLLOW, so a link swapped in for a folder is unlinked, never entered.
Result<void> remove_entry(int dir_fd, const char* name, unsigned char type) {
  bool is_dir = type == DT_DIR;
  if (type == DT_UNKNOWN) {
    struct stat st {};
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno_text());
    is_dir = S_ISDIR(st.st_mode);
  }
  if (!is_dir) {
    if (::unlinkat(dir_fd, name, 0) == 0) return {};
    if (errno != EISDIR) return fail(errno_text());
  }
  const int child = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (child < 0) return fail(errno_text());
  if (auto inner = remove_contents(child); !inner) return inner;
  if (::unlinkat(dir_fd, name, AT_REMOVEDIR) != 0) return fail(errno_text());
  return {};
}

/// Empties the folder and closes `dir_fd`.
Result<void> remove_contents(int dir_fd) {
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    const Error error = errno_text();
    ::close(dir_fd);
    return fail(error);
  }
  Result<void> outcome;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) outcome = fail(errno_text());
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    outcome = remove_entry(::dirfd(dir), entry->d_name, entry->d_type);
    if (!outcome) break;
  }
  ::closedir(dir);
  return outcome;
}

}  // namespace

Error errno_text() { return io_error_to_string(std::error_code(errno, std::system_category())); }

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string io_error_to_string(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return error.message() + " (os error " + std::to_string(error.value()) + ")";
  }
  return error.message();
}

fs::path atomic_temp_path(const fs::path& target) {
  // The extension is what follows the last dot of the file name; a name without a dot, or
  // whose only dot leads it (".profile"), has none and gets ".writing" appended.
  const std::string name = target.filename().native();
  const auto dot = name.rfind('.');
  std::string temp;
  if (dot == std::string::npos || dot == 0) {
    temp = name + ".writing";
  } else {
    temp = name.substr(0, dot + 1) + "writing";
  }
  return target.parent_path() / temp;
}

Result<void> write_file_atomic(const fs::path& target, std::string_view bytes) {
  auto file = AtomicFileWriter::open(target);
  if (!file) return fail(file.error());
  if (auto written = file->write(bytes); !written) return written;
  return file->commit();
}

AtomicFileWriter::AtomicFileWriter(fs::path target, fs::path temp, int fd) noexcept
    : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)), fd_(std::exchange(other.fd_, -1)) {}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

Result<AtomicFileWriter> AtomicFileWriter::open(fs::path target) {
  fs::path temp = atomic_temp_path(target);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(errno_text());
  return AtomicFileWriter(std::move(target), std::move(temp), fd);
}

Result<void> AtomicFileWriter::write(std::string_view bytes) {
  if (auto written = write_all(fd_, bytes); !written) return written;
  // Starts the write-out without waiting for it; an error it meets comes back at the flush.
  ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  return {};
}

Result<void> AtomicFileWriter::commit() {
  Fd file(std::exchange(fd_, -1));
  if (::fsync(file.get()) != 0) return fail(errno_text());
  if (!file.close()) return fail(errno_text());
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail(errno_text());
  return {};
}

Result<std::string> read_file(const fs::path& path) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return fail(errno_text());
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return fail(errno_text());
  std::string content;
  if (S_ISREG(st.st_mode) && st.st_size > 0) content.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text());
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

Result<void> remove_dir_all_path(const fs::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return fail(errno_text());
  // A link to a folder is not a folder: removing "through" it would delete outside the tree.
  if (!S_ISDIR(st.st_mode)) return fail(io_error_to_string({ENOTDIR, std::system_category()}));
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) return fail(errno_text());
  if (auto inner = remove_contents(dir_fd); !inner) return inner;
  if (::rmdir(folder.c_str()) != 0) return fail(errno_text());
  return {};
}

}  // namespace velmora
