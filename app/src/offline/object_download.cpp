#include "app/src/offline/object_download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "app/src/offline/file_descriptor.hpp"
#include "base/crypto.hpp"
#include "base/files.hpp"
#include "base/text.hpp"

namespace velmora::offline {

namespace {

constexpr std::size_t kVerifyBuffer = 131072;
// Every MiB appended, the kernel is asked to start writing the file out, so the disk works
// while the body arrives and the flush at the end waits for the last piece only, not for the
// whole object at once (an install's objects are a few MiB each).
constexpr std::uint64_t kWriteBehind = 1 << 20;

Task<Result<void>> remove_file(std::filesystem::path path) {
  auto job = [path]() -> Result<void> {
    std::error_code error;
    std::filesystem::remove(path, error);
    if (error) return fail(io_error_to_string(error));
    return {};
  };
  co_return co_await run_blocking(std::move(job));
}

// Feeds an open file from its current position to its end into `digest`.
Result<void> hash_rest_of_file(int fd, Sha256& digest) {
  std::vector<char> buffer(kVerifyBuffer, 0);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text());
    }
    if (got == 0) return {};
    digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
}

// The digest of an open file from its current position to its end.
Result<std::string> hash_open_file(int fd) {
  Sha256 digest;
  if (auto read = hash_rest_of_file(fd, digest); !read) return fail(read.error());
  return digest.finish_hex();
}

}  // namespace

std::filesystem::path partial_path(const std::filesystem::path& dest) {
  std::filesystem::path partial = dest;
  partial.replace_extension("part");
  return partial;
}

void add_identity_encoding(framework::HeaderList& headers) { headers.emplace_back("Accept-Encoding", "identity"); }

void add_range(framework::HeaderList& headers, std::string value) { headers.emplace_back("Range", std::move(value)); }

Task<Result<bool>> verify_object_file(std::filesystem::path path, std::string sha256, std::uint64_t size) {
  auto job = [path = std::move(path), sha256 = std::move(sha256), size]() -> Result<bool> {
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) return fail(errno_text());
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return fail(errno_text());
    if (static_cast<std::uint64_t>(info.st_size) != size) return false;
    auto digest = hash_open_file(file.fd);
    if (!digest) return fail(digest.error());
    return *digest == sha256;
  };
  co_return co_await run_blocking(std::move(job));
}

Task<Result<std::string>> hash_object_file(std::filesystem::path path) {
  auto job = [path = std::move(path)]() -> Result<std::string> {
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) return fail(errno_text());
    return hash_open_file(file.fd);
  };
  co_return co_await run_blocking(std::move(job));
}

Task<Result<ObjectReceipt>> receive_object(HttpClient client, std::shared_ptr<Transfer> transfer, std::string url,
                                           std::filesystem::path dest, std::string sha256, std::uint64_t size,
                                           bool may_be_missing) {
  std::error_code error;
  if (std::filesystem::is_regular_file(dest, error)) {
    auto verified = co_await verify_object_file(dest, sha256, size);
    if (!verified) co_return fail(verified.error());
    if (*verified) {
      transfer->bytes += size;
      co_return ObjectReceipt(true);
    }
    if (auto removed = co_await remove_file(dest); !removed) co_return fail(removed.error());
  }

  ReceivedObject received{partial_path(dest), std::move(dest), std::move(sha256), size, 0, nullptr, std::nullopt};
  const std::filesystem::path& partial = received.partial;
  std::uint64_t n = 0;
  if (auto length = std::filesystem::file_size(partial, error); !error) n = length;
  if (n > size) {
    if (auto removed = co_await remove_file(partial); !removed) co_return fail(removed.error());
    n = 0;
  }
  if (n == size && !std::filesystem::is_regular_file(partial, error)) {
    auto create = [partial]() -> Result<void> {
      Fd file(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      if (file.fd < 0) return fail(errno_text());
      return {};
    };
    if (auto created = co_await run_blocking(std::move(create)); !created) co_return fail(created.error());
  }
  if (n >= size) {
    // Complete already: `complete_object` checks the file as it is.
    transfer->bytes += n;
    received.received = n;
    co_return ObjectReceipt(std::move(received));
  }

  if (transfer->cancelled.load()) co_return fail("paused");
  const std::uint64_t asked_from = n;
  OfflineHttpClient::Request request{std::move(url), {}, transfer};
  add_identity_encoding(request.headers);
  if (asked_from > 0) add_range(request.headers, "bytes=" + std::to_string(asked_from) + "-");

  // The handlers run one after the other on the request's thread (a blocking-pool
  // thread), so the file work inside them is already off the runtime.
  bool missing = false;
  auto file = std::make_unique<Fd>();
  // Every byte of the partial file passes through the digest once, so the finished file
  // needs no second read: the bytes it keeps are read back through the same descriptor
  // the reply is appended to, then each chunk is hashed as it is written.
  Sha256 digest;
  std::uint64_t unflushed = 0;
  OfflineHttpClient::HeadHandler on_head = [&](const HttpHead& head) -> Result<void> {
    if (may_be_missing && (head.status == 404 || head.status == 410)) {
      missing = true;
      return fail("missing");
    }
    if (head.status >= 400 && head.status <= 599) return fail(http_status_error(head.status));
    if (head.status == 200) {
      n = 0;
    } else if (head.status == 206 && asked_from > 0) {
      const std::string expected =
          "bytes " + std::to_string(n) + "-" + std::to_string(size - 1) + "/" + std::to_string(size);
      const std::string* range = find_header(head.headers, "Content-Range");
      if (range == nullptr || !is_visible_ascii(*range) || *range != expected) return fail("object_range");
    } else {
      return fail("object_status");
    }
    const int flags = O_CREAT | O_CLOEXEC | (n > 0 ? O_RDWR | O_APPEND : O_WRONLY | O_TRUNC);
    file->fd = ::open(partial.c_str(), flags, 0644);
    if (file->fd < 0) return fail(errno_text());
    transfer->bytes += n;
    // Whatever the file holds now is hashed, even when it is no longer the n bytes its
    // length gave before the request: the length check at the end then fails as a
    // re-read of the file would.
    if (n > 0) return hash_rest_of_file(file->fd, digest);
    return {};
  };
  OfflineHttpClient::BodyHandler on_body = [&](std::string_view chunk) -> Result<void> {
    if (transfer->cancelled.load()) return fail("paused");
    n += chunk.size();
    if (n > size) return fail("object_size");
    if (auto written = write_all(file->fd, chunk); !written) return written;
    digest.update(chunk);
    unflushed += chunk.size();
    if (unflushed >= kWriteBehind) {
      // Starts the write-out without waiting for it; an error it meets comes back at the flush.
      ::sync_file_range(file->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
      unflushed = 0;
    }
    transfer->bytes += chunk.size();
    return {};
  };
  auto finished = co_await client->get(std::move(request), std::move(on_head), std::move(on_body));
  if (missing) {
    transfer->total -= size;
    co_return ObjectReceipt(false);
  }
  if (!finished) co_return fail(finished.error());
  received.received = n;
  received.file = std::move(file);
  received.digest = digest.finish_hex();
  co_return ObjectReceipt(std::move(received));
}

Task<Result<bool>> complete_object(ReceivedObject received) {
  bool verified = false;
  if (received.file) {
    auto flush = [file = received.file.get()] { return sync_and_close(*file); };
    auto length = co_await run_blocking(std::move(flush));
    if (!length) co_return fail(length.error());
    if (received.received != received.size) co_return fail("object_size");
    verified = *length == received.size && received.digest == received.sha256;
  } else {
    auto checked = co_await verify_object_file(received.partial, received.sha256, received.size);
    if (!checked) co_return fail(checked.error());
    verified = *checked;
  }

  if (!verified) {
    (void)co_await remove_file(received.partial);
    co_return fail("object_digest");
  }
  auto rename = [partial = received.partial, dest = received.dest]() -> Result<void> {
    std::error_code failed;
    std::filesystem::rename(partial, dest, failed);
    if (failed) return fail(io_error_to_string(failed));
    return {};
  };
  if (auto renamed = co_await run_blocking(std::move(rename)); !renamed) co_return fail(renamed.error());
  co_return true;
}

Task<Result<bool>> download_object(HttpClient client, std::shared_ptr<Transfer> transfer, std::string url,
                                   std::filesystem::path dest, std::string sha256, std::uint64_t size,
                                   bool may_be_missing) {
  auto receipt = co_await receive_object(std::move(client), std::move(transfer), std::move(url), std::move(dest),
                                         std::move(sha256), size, may_be_missing);
  if (!receipt) co_return fail(receipt.error());
  if (const bool* done = std::get_if<bool>(&*receipt)) co_return *done;
  co_return co_await complete_object(std::move(std::get<ReceivedObject>(*receipt)));
}

}  // namespace velmora::offline
