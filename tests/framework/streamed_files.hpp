#pragma once
// The streamed file bodies that the headless and the WebKitGTK scheme tests both serve: a
// file larger than a few stream pieces, whole, as a range, from a file deleted once it was
// opened, and from one cut to half its length once its length was taken.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "framework/src/core/scheme.hpp"

namespace velmora::framework::testing {

/// Bytes of a streamed test file: three stream pieces and a few bytes, no two pieces alike.
inline std::string streamed_content() {
  std::string content(3 * kSchemeBodyPiece + 123, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 2654435761u) >> 13);
  return content;
}

/// The range the "range" case serves: from inside the first piece to inside the third.
inline constexpr std::uint64_t kStreamedRangeStart = 1000;
inline constexpr std::uint64_t kStreamedRangeLength = 2 * kSchemeBodyPiece + 5000;

/// Writes `streamed_content()` to `dir / name` and answers with a stream over it, as a file
/// response does: "whole", "range", "deleted" (the file loses its name once open, the
/// descriptor keeps it) or "cut" (the file shrinks to half once its length was taken). Any
/// other name gets 404.
inline SchemeResponse serve_streamed(const std::filesystem::path& dir, std::string_view name) {
  const bool known = name == "whole" || name == "range" || name == "deleted" || name == "cut";
  if (!known) return {404, {{"Content-Type", "text/plain"}}, {}};
  const std::filesystem::path file = dir / std::string(name);
  const std::string content = streamed_content();
  {
    const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || ::write(out, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
      return {500, {{"Content-Type", "text/plain"}}, {}};
    }
    ::close(out);
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {500, {{"Content-Type", "text/plain"}}, {}};
  std::uint64_t offset = 0;
  std::uint64_t length = content.size();
  if (name == "range") {
    offset = kStreamedRangeStart;
    length = kStreamedRangeLength;
  }
  if (name == "deleted") std::filesystem::remove(file);
  if (name == "cut") std::filesystem::resize_file(file, content.size() / 2);
  SchemeResponse response{200, {{"Content-Type", "application/octet-stream"}}, {}};
  response.headers.emplace_back("Content-Length", std::to_string(length));
  response.stream = file_body_stream(fd, offset, length);
  return response;
}

}  // namespace velmora::framework::testing
