/*
 * Builds the answers of the custom schemes, either from a short text or from a file on disk. For a
 * file, the checks run in a fixed order: open, regular file, size limit, method, range; the first
 * one that settles the answer returns. `Fd` owns the descriptor through all of these early
 * returns, and only a response with a body passes it on to the stream.
 */
#include "app/src/offline/file_response.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "app/src/offline/file_descriptor.hpp"
#include "base/files.hpp"
#include "base/text.hpp"

namespace velmora::offline {
namespace {

std::optional<std::uint64_t> range_number(std::string_view text) {
  // parse_u64 is exactly this grammar: one optional "+", then ASCII digits only.
  auto value = parse_u64(text);
  if (!value) return std::nullopt;
  return *value;
}

}  // namespace

bool is_visible_header_text(std::string_view value) noexcept {
  for (unsigned char c : value) {
    if ((c < 0x20 || c > 0x7E) && c != '\t') return false;
  }
  return true;
}

std::optional<ByteRange> parse_byte_range(std::string_view value, std::uint64_t size) noexcept {
  constexpr std::string_view unit = "bytes=";
  if (value.size() < unit.size() || !value.starts_with(unit)) return std::nullopt;
  const std::string_view range_text = value.substr(unit.size());
  const auto dash = range_text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view first = range_text.substr(0, dash);
  const std::string_view last = range_text.substr(dash + 1);
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  if (first.empty()) {
    // Counts from the end: "bytes=-500" on 2000 bytes gives 1500-1999, and on 200 bytes the start
    // is held at 0, giving 0-199. A suffix of 0 asks for nothing and is refused.
    const auto suffix = range_number(last);
    if (!suffix || *suffix == 0) return std::nullopt;
    start = *suffix > size ? 0 : size - *suffix;
    end = size == 0 ? 0 : size - 1;
  } else {
    const auto from = range_number(first);
    if (!from) return std::nullopt;
    start = *from;
    // Must come before `size - 1` is computed below, which would wrap to the largest number for an
    // empty file.
    if (size == 0) return std::nullopt;
    if (last.empty()) {
      end = size - 1;
    } else {
      const auto to = range_number(last);
      if (!to) return std::nullopt;
      // An end past the file is cut to the last byte: "bytes=100-9999" on 1000 bytes gives
      // 100-999.
      end = std::min(*to, size - 1);
    }
  }
  // Catches what the branches let through: a suffix on an empty file, a start at or after the end
  // ("bytes=1000-" on 1000 bytes), and a reversed pair such as "bytes=5-2".
  if (size == 0 || start >= size || start > end) return std::nullopt;
  return ByteRange{start, end};
}

framework::SchemeResponse plain_response(int status, std::string_view content_type, std::string body) {
  framework::SchemeResponse response;
  response.status = status;
  response.headers = {
      {"Content-Type", std::string(content_type)},
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
      {"Content-Security-Policy", std::string(kStoryContentSecurityPolicy)},
  };
  response.body = std::move(body);
  return response;
}

framework::SchemeResponse not_found_response() { return plain_response(404, "text/plain", {}); }

Result<framework::SchemeResponse> send_file_response(const framework::SchemeRequest& request,
                                                     const std::filesystem::path& path,
                                                     std::string_view content_type) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return fail(errno_text());
  struct stat info {};
  // Asks the open descriptor and not the path, so type and size belong to the very file that is
  // served, even if the path is replaced meanwhile.
  if (::fstat(file.fd, &info) != 0) return fail(errno_text());
  // Opening a directory for reading succeeds on POSIX, so it has to be refused here. Other
  // non-regular files get the same error text.
  if (!S_ISREG(info.st_mode))
    return fail(io_error_to_string(std::error_code(EISDIR, std::generic_category())));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > kMaxServedFileBytes) return fail("story_size");

  framework::SchemeResponse response;
  response.status = 200;
  response.headers = {
      {"Content-Type", std::string(content_type)},
      {"X-Content-Type-Options", "nosniff"},
      {"Content-Security-Policy", std::string(kStoryContentSecurityPolicy)},
      {"Accept-Ranges", "bytes"},
      {"Cache-Control", "no-store"},
  };
  // Answered before "Range" is looked at, so the status stays 200 and the length is that of the
  // whole file.
  if (request.method == "HEAD") {
    response.headers.emplace_back("Content-Length", std::to_string(size));
    return response;
  }
  std::uint64_t start = 0;
  std::uint64_t length = size;
  const std::string* range = request.header("Range");
  if (range != nullptr && is_visible_header_text(*range)) {
    const auto parsed = parse_byte_range(*range, size);
    if (!parsed) {
      response.status = 416;
      response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      return response;
    }
    start = parsed->first;
    // Both ends are inclusive: 0-499 is 500 bytes.
    length = parsed->second - parsed->first + 1;
    response.status = 206;
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(parsed->first) + "-" +
                                                       std::to_string(parsed->second) + "/" + std::to_string(size));
  }
  // The body is read as the web view consumes it, so an object of any allowed size costs a
  // small buffer; the length is fixed now, and a file that shrinks meanwhile fails the load.
  response.headers.emplace_back("Content-Length", std::to_string(length));
  // Ownership of the descriptor passes to the stream; `file` is left at -1, so its destructor does
  // not close what the stream still has to read.
  response.stream = framework::file_body_stream(std::exchange(file.fd, -1), start, length);
  return response;
}

}  // namespace velmora::offline
