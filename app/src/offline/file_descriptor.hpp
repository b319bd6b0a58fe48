#pragma once
// A POSIX file descriptor that closes itself, for the downloads that append a body to a
// partial file chunk by chunk from the HTTP client's own thread.
#include <cstdint>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "base/files.hpp"

namespace velmora::offline {

/// Owns a file descriptor (-1: none); closes it on every way out.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int value) : fd(value) {}
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd();
};

/// Closes the file (the descriptor is given up either way). Errors: the file-system text.
Result<void> close_file(Fd& file);

/// Flushes the file to the disk and closes it (the descriptor is given up either way); gives
/// the length the file has on the disk. Errors: the file-system text of the failed step.
Result<std::uint64_t> sync_and_close(Fd& file);

}  // namespace velmora::offline
