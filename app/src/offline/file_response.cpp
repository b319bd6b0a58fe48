#include "app/src/offline/file_response.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>
#include <vector>
#include <system_error>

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

std::string io_text(int error_number) { return io_error_to_string(std::error_code(error_number, std::generic_category())); }

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  [[nodiscard]] int get() const noexcept { return fd_; }

 private:
  int fd_;
};

// Large bodies are fresh memory that the read faults in page by page; asking for huge pages
// first cuts those faults by a factor of 512 and keeps a media answer near the speed of a
// plain file copy. Only advice: without transparent huge pages nothing changes.
void advise_huge_pages(char* data, std::size_t size) {
  constexpr std::uintptr_t kHuge = 2u << 20;
  if (size < 2 * kHuge) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Reads [offset, offset + capacity) into `data`; returns the bytes read (fewer only at the
// end of the file) or sets `error_number`.
std::size_t read_span(int fd, char* data, std::size_t capacity, std::uint64_t offset, int& error_number) {
  std::size_t done = 0;
  while (done < capacity) {
    const ssize_t got = ::pread(fd, data + done, capacity - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      error_number = errno;
      break;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// Bodies from this size on are read in parallel parts: faulting in and filling fresh memory
// is what makes a large answer slow, and it spreads well over cores.
constexpr std::size_t kParallelReadBytes = 8u << 20;
constexpr std::size_t kReadParts = 4;

// Reads up to `length` bytes from `offset`; fewer only when the file ends first.
Result<std::string> read_at(int fd, std::uint64_t offset, std::uint64_t length) {
  std::string body;
  int error_number = 0;
  body.resize_and_overwrite(length, [&](char* data, std::size_t capacity) {
    advise_huge_pages(data, capacity);
    if (capacity < kParallelReadBytes) return read_span(fd, data, capacity, offset, error_number);
    const std::size_t part = ((capacity + kReadParts - 1) / kReadParts + 4095) & ~std::size_t{4095};
    std::array<std::size_t, kReadParts> got{};
    std::array<int, kReadParts> errors{};
    {
      std::vector<std::jthread> helpers;
      for (std::size_t i = 1; i < kReadParts && i * part < capacity; ++i) {
        helpers.emplace_back([&, i] {
          got[i] = read_span(fd, data + i * part, std::min(part, capacity - i * part), offset + i * part, errors[i]);
        });
      }
      got[0] = read_span(fd, data, std::min(part, capacity), offset, errors[0]);
    }
    // The body is what was read without a gap: a part that came short ends it.
    std::size_t done = 0;
    for (std::size_t i = 0; i < kReadParts && i * part < capacity; ++i) {
      if (errors[i] != 0 && error_number == 0) error_number = errors[i];
      done += got[i];
      if (got[i] < std::min(part, capacity - i * part)) break;
    }
    return done;
  });
  if (error_number != 0) return fail(io_text(error_number));
  return body;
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
    const auto suffix = range_number(last);
    if (!suffix || *suffix == 0) return std::nullopt;
    start = *suffix > size ? 0 : size - *suffix;
    end = size == 0 ? 0 : size - 1;
  } else {
    const auto from = range_number(first);
    if (!from) return std::nullopt;
    start = *from;
    if (size == 0) return std::nullopt;
    if (last.empty()) {
      end = size - 1;
    } else {
      const auto to = range_number(last);
      if (!to) return std::nullopt;
      end = std::min(*to, size - 1);
    }
  }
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
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return fail(io_text(errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return fail(io_text(errno));
  if (!S_ISREG(info.st_mode)) return fail(io_text(EISDIR));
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
    length = parsed->second - parsed->first + 1;
    response.status = 206;
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(parsed->first) + "-" +
                                                       std::to_string(parsed->second) + "/" + std::to_string(size));
  }
  auto body = read_at(file.get(), start, length);
  if (!body) return fail(body.error());
  response.headers.emplace_back("Content-Length", std::to_string(body->size()));
  response.body = std::move(*body);
  return response;
}

}  // namespace velmora::offline
