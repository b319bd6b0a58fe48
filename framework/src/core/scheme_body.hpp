#pragma once
// Scheme response bodies that are read as the web view asks for them rather than held in
// memory: a media object of a hundred MiB then costs a small buffer, not its size.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/error.hpp"

namespace velmora::framework {

/// A body of a known length, read front to back. One reader at a time, from any thread (the
/// gtk backend reads it on GLib's worker threads); dropping it releases its source.
class SchemeBodyStream {
 public:
  SchemeBodyStream() = default;
  SchemeBodyStream(const SchemeBodyStream&) = delete;
  SchemeBodyStream& operator=(const SchemeBodyStream&) = delete;
  virtual ~SchemeBodyStream() = default;

  /// The bytes the stream gives in all: the response's "Content-Length".
  [[nodiscard]] virtual std::uint64_t size() const noexcept = 0;
  /// Copies the next bytes into `out` and says how many (at least one while any are left and
  /// `out` is not empty); 0 once all `size()` were given. Errors: the source's text, also when
  /// the source ends before `size()` bytes ("scheme_body_short"). After an error the stream
  /// gives nothing more.
  virtual Result<std::size_t> read(std::span<char> out) = 0;
};

/// `length` bytes of the open file `fd` from byte `offset`, read with pread(2) as asked for.
/// Takes `fd` over and closes it when the stream goes. A file that shrank below
/// `offset + length` meanwhile fails with "scheme_body_short" at its end; one that a rename or
/// delete took from its name is still read whole, as the descriptor keeps it.
std::shared_ptr<SchemeBodyStream> file_body_stream(int fd, std::uint64_t offset, std::uint64_t length);

/// The piece a consumer of a stream reads at a time: large enough that the read calls cost
/// little beside the copy, small enough to stay in the cache.
inline constexpr std::size_t kSchemeBodyPiece = 256 * 1024;

}  // namespace velmora::framework
