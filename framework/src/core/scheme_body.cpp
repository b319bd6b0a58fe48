/*
 * Gives a byte range of an open file piece by piece, with pread at an offset the object tracks
 * itself, so the descriptor's own file position is neither used nor moved. Each successful read
 * advances that offset and shrinks the remaining count by the bytes it got, and the first failure
 * is kept and returned by later reads.
 */
#include "framework/src/core/scheme_body.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "base/files.hpp"

namespace velmora::framework {
namespace {

class FileBodyStream final : public SchemeBodyStream {
 public:
  FileBodyStream(int fd, std::uint64_t offset, std::uint64_t length) : fd_(fd), next_(offset), left_(length), size_(length) {
    // The engine reads front to back: let the kernel read ahead far.
    (void)::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_SEQUENTIAL);
  }
  ~FileBodyStream() override {
    if (fd_ >= 0) ::close(fd_);
  }

  [[nodiscard]] std::uint64_t size() const noexcept override { return size_; }

  Result<std::size_t> read(std::span<char> out) override {
    if (failed_) return fail(*failed_);
    // With 100 bytes left and a 256 KiB buffer this asks for 100, so bytes past the range are not
    // given.
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_));
    if (wanted == 0) return std::size_t{0};
    for (;;) {
      const ssize_t got = ::pread(fd_, out.data(), wanted, static_cast<off_t>(next_));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return stop(errno_text());
      // `wanted` is above zero here, so zero means end of file with `left_` bytes still owed.
      if (got == 0) return stop("scheme_body_short");
      next_ += static_cast<std::uint64_t>(got);
      left_ -= static_cast<std::uint64_t>(got);
      return static_cast<std::size_t>(got);
    }
  }

 private:
  Result<std::size_t> stop(Error error) {
    failed_ = error;
    return fail(std::move(error));
  }

  int fd_;
  std::uint64_t next_;
  std::uint64_t left_;
  std::uint64_t size_;
  std::optional<Error> failed_;
};

}  // namespace

std::shared_ptr<SchemeBodyStream> file_body_stream(int fd, std::uint64_t offset, std::uint64_t length) {
  return std::make_shared<FileBodyStream>(fd, offset, length);
}

}  // namespace velmora::framework
