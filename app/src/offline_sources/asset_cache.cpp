#include "app/src/offline_sources/asset_cache.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "app/src/offline/file_descriptor.hpp"
#include "app/src/offline/object_download.hpp"
#include "app/src/offline_sources/asset_cache_files.hpp"
#include "app/src/offline_sources/asset_fetch_lock.hpp"
#include "app/src/offline_sources/asset_media_type.hpp"
#include "app/src/offline_sources/asset_receipt.hpp"
#include "app/src/offline_sources/asset_url_path.hpp"
#include "app/src/offline_sources/http_reason.hpp"
#include "base/crypto.hpp"
#include "base/files.hpp"
#include "base/text.hpp"

namespace velmora::offline {
namespace {

using Fetched = Result<std::optional<CachedAsset>>;

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// A header value that may be compared or stored: visible ASCII and tabs, else none.
std::string_view visible_header(const HttpHead& head, std::string_view name) {
  const std::string* value = find_header(head.headers, name);
  return value != nullptr && is_visible_ascii(*value) ? std::string_view(*value) : std::string_view();
}

// The body length the head declares exactly, when it declares one.
std::optional<std::uint64_t> declared_length(const HttpHead& head) {
  if (find_header(head.headers, "Transfer-Encoding") != nullptr) return std::nullopt;
  const std::string* value = find_header(head.headers, "Content-Length");
  if (value == nullptr) return std::nullopt;
  auto length = parse_u64(trim(*value));
  return length ? std::optional(*length) : std::nullopt;
}

// The total of a 206 that resumes at `offset`; the header must read exactly
// "bytes <offset>-<total - 1>/<total>".
Result<std::uint64_t> resumed_total(const HttpHead& head, std::uint64_t offset) {
  const std::string* range = find_header(head.headers, "Content-Range");
  if (range == nullptr || !is_visible_ascii(*range)) return fail("object_range");
  const auto slash = range->rfind('/');
  if (slash == std::string::npos) return fail("object_range");
  auto total = parse_u64(std::string_view(*range).substr(slash + 1));
  if (!total) return fail(std::string(parse_int_error_to_string(total.error())));
  if (*total <= offset) return fail("object_range");
  const std::string expected =
      "bytes " + std::to_string(offset) + "-" + std::to_string(*total - 1) + "/" + std::to_string(*total);
  if (*range != expected) return fail("object_range");
  return *total;
}

Error status_error(long status, std::string_view url) {
  return "story_asset_status " + std::to_string(status) + " " + std::string(http_reason_phrase(status)) + " " +
         std::string(asset_url_path(url));
}

Task<Fetched> fetch_pinned(HttpClient client, std::shared_ptr<Transfer> transfer, std::filesystem::path objects,
                           std::string url, Pin pin) {
  // The digest becomes a file name: nothing but 64 lowercase hexadecimal digits may.
  if (!is_sha256_hex(pin.sha256)) co_return fail("story_asset_pin");
  const std::filesystem::path dest = objects / pin.sha256;
  // Named, not built inside the co_await (see run_blocking's contract).
  std::filesystem::path partial = partial_path(dest);
  AssetFetchLock lock = co_await AssetFetchLock::acquire(std::move(partial));
  transfer->total += pin.bytes;
  auto present = co_await download_object(client, transfer, url, dest, pin.sha256, pin.bytes, true);
  if (!present) co_return fail(present.error());
  if (!*present) co_return std::nullopt;
  co_return CachedAsset{pin.sha256, asset_media_type(url, ""), pin.bytes};
}

// A 304: the stored object must still be what the receipt says before it is trusted.
Task<Fetched> revalidated(const std::shared_ptr<Transfer>& transfer, const std::filesystem::path& objects,
                          const AssetCacheFiles& files, const std::optional<Receipt>& receipt) {
  if (!receipt) co_return fail("story_asset_cache");
  std::filesystem::path object = objects / receipt->sha256;
  auto intact = co_await verify_object_file(std::move(object), receipt->sha256, receipt->bytes);
  if (!intact) co_return fail(intact.error());
  if (!*intact) {
    remove_quietly(files.json);
    co_return fail("object_digest");
  }
  transfer->total += receipt->bytes;
  transfer->bytes += receipt->bytes;
  co_return CachedAsset{receipt->sha256, receipt->media_type, receipt->bytes};
}

Task<Fetched> fetch_unpinned(HttpClient client, std::shared_ptr<Transfer> transfer, std::filesystem::path objects,
                             std::filesystem::path partials, std::string url) {
  const AssetCacheFiles files = AssetCacheFiles::of(partials, url);
  AssetFetchLock lock = co_await AssetFetchLock::acquire(files.part);
  auto read_stored = [&files, &objects] { return read_stored_asset(files, objects); };
  const StoredAsset stored = co_await run_blocking(std::move(read_stored));

  OfflineHttpClient::Request request{url, {}, transfer, true};
  add_identity_encoding(request.headers);
  if (stored.offset > 0) {
    add_range(request.headers, "bytes=" + std::to_string(stored.offset) + "-");
    request.headers.emplace_back("If-Range", stored.validator);
  } else if (stored.receipt) {
    request.headers.emplace_back("If-None-Match", stored.receipt->etag);
  }

  // What the reply made of the fetch. The handlers run one after the other on the client's
  // thread (a blocking-pool thread), so their file work is already off the runtime.
  enum class Outcome { body, not_modified, missing };
  Outcome outcome = Outcome::body;
  std::uint64_t offset = stored.offset;
  std::optional<std::uint64_t> expected;
  std::string validator;
  std::string media_type;
  Fd file;

  OfflineHttpClient::HeadHandler on_head = [&](const HttpHead& head) -> Result<void> {
    if (head.status == 304) {
      outcome = Outcome::not_modified;
      return fail("not modified");  // ends the request; there is no body to read
    }
    expected = declared_length(head);
    validator = std::string(visible_header(head, "ETag"));
    media_type = asset_media_type(url, visible_header(head, "Content-Type"));
    if (head.status == 404 || head.status == 410) {
      remove_quietly(files.part);
      remove_quietly(files.etag);
      outcome = Outcome::missing;
      return fail("missing");
    }
    if (head.status == 416) {
      remove_quietly(files.part);
      return fail("object_range");
    }
    if (head.status == 200) {
      offset = 0;
    } else if (head.status == 206 && offset > 0 && validator == stored.validator) {
      auto total = resumed_total(head, offset);
      if (!total) return fail(total.error());
      expected = *total;
    } else {
      return fail(status_error(head.status, url));
    }
    if (expected && *expected > kMaxAssetBytes) return fail("story_asset_size");

    file.fd = ::open(files.part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (offset > 0 ? O_APPEND : O_TRUNC), 0644);
    if (file.fd < 0) return fail(errno_text());
    // Written before any of this reply's body, so the validator always names the reply the
    // partial body comes from.
    if (!validator.empty()) {
      if (auto written = write_file_atomic(files.etag, validator); !written) return written;
    } else {
      remove_quietly(files.etag);
    }
    transfer->total += expected.value_or(offset);
    transfer->bytes += offset;
    return {};
  };
  OfflineHttpClient::BodyHandler on_body = [&](std::string_view chunk) -> Result<void> {
    if (transfer->cancelled.load()) return fail("paused");
    offset += chunk.size();
    if (offset > kMaxAssetBytes) return fail("story_asset_size");
    if (auto written = write_all(file.fd, chunk); !written) return written;
    transfer->bytes += chunk.size();
    if (!expected) transfer->total += chunk.size();
    return {};
  };
  auto finished = co_await client->get(std::move(request), std::move(on_head), std::move(on_body));
  if (outcome == Outcome::not_modified) co_return co_await revalidated(transfer, objects, files, stored.receipt);
  if (outcome == Outcome::missing) co_return std::nullopt;
  if (!finished) co_return fail(finished.error());

  // Every write has completed (they are plain blocking writes); the file is closed without a
  // flush to the disk. A stored object that a crash left short is found by the receipt's
  // length check or, at the latest, by the digest check of the next 304.
  if (auto closed = close_file(file); !closed) co_return fail(closed.error());
  if (offset == 0 || (expected && *expected != offset)) co_return fail("story_asset_size");

  auto digest = co_await hash_object_file(files.part);
  if (!digest) co_return fail(digest.error());
  const std::string d = std::move(*digest);
  const Receipt receipt{validator, d, offset, media_type};
  auto store = [&files, &objects, &receipt]() -> Result<void> {
    std::error_code error;
    std::filesystem::rename(files.part, objects / receipt.sha256, error);
    if (error) return fail(io_error_to_string(error));
    remove_quietly(files.etag);
    // Without a validator there is nothing to revalidate with; an older receipt stays.
    if (!receipt.etag.empty()) return write_file_atomic(files.json, receipt_document(receipt));
    return {};
  };
  if (auto stored_object = co_await run_blocking(std::move(store)); !stored_object) {
    co_return fail(stored_object.error());
  }
  co_return CachedAsset{d, media_type, offset};
}

}  // namespace

Task<Result<std::optional<CachedAsset>>> fetch_cached_asset(HttpClient client, std::shared_ptr<Transfer> transfer,
                                                            std::filesystem::path objects,
                                                            std::filesystem::path partials, std::string url,
                                                            std::optional<Pin> pin) {
  if (pin) co_return co_await fetch_pinned(std::move(client), std::move(transfer), std::move(objects), std::move(url),
                                           std::move(*pin));
  co_return co_await fetch_unpinned(std::move(client), std::move(transfer), std::move(objects), std::move(partials),
                                    std::move(url));
}

}  // namespace velmora::offline
