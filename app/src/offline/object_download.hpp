#pragma once
// One content-addressed file from the product site to a destination on disk, known in
// advance by size and SHA-256. The destination is only ever written by the rename of a
// verified file; an interrupted download leaves "<dest with extension part>" beside it, which
// the next call continues with a range request.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/src/offline/file_descriptor.hpp"
#include "app/src/offline/offline_http_client.hpp"
#include "app/src/offline/transfer.hpp"
#include "base/error.hpp"
#include "base/runtime.hpp"

namespace velmora::offline {

/// One object of a release as the install asks for it.
struct ObjectRequest {
  std::filesystem::path destination;
  std::string url;
  std::string sha256;
  HttpClient client;
  std::uint64_t size = 0;
  bool may_be_missing = false;
};

/// The partial file of `dest`: its extension replaced by "part" ("<digest>.part" for an
/// object, "<digest>.part" for "<digest>.zip").
std::filesystem::path partial_path(const std::filesystem::path& dest);

/// Adds "Accept-Encoding: identity", so the bytes counted are the bytes hashed.
void add_identity_encoding(framework::HeaderList& headers);
/// Adds "Range: <value>".
void add_range(framework::HeaderList& headers, std::string value);

/// True when the file at `path` is `size` bytes long and its lowercase hexadecimal SHA-256
/// equals `sha256` exactly; false when either differs. Errors: the file-system text of a file
/// that cannot be opened, examined or read. Runs on the blocking pool.
Task<Result<bool>> verify_object_file(std::filesystem::path path, std::string sha256, std::uint64_t size);

/// The lowercase hexadecimal SHA-256 of the file at `path`, read in pieces of 128 KiB.
/// Errors: the file-system text of a file that cannot be opened or read. Runs on the
/// blocking pool.
Task<Result<std::string>> hash_object_file(std::filesystem::path path);

/// An object whose bytes have all reached its partial file (or were there already), waiting
/// for the flush, the checks and the rename that `complete_object` does.
struct ReceivedObject {
  std::filesystem::path partial;
  std::filesystem::path dest;
  std::string sha256;
  std::uint64_t size = 0;
  /// The bytes the reply brought the partial file to.
  std::uint64_t received = 0;
  /// The partial file as the reply was appended to it, still to be flushed; none when no
  /// request was needed (the partial file already held `size` bytes).
  std::unique_ptr<Fd> file;
  /// The SHA-256 of every byte written through `file`; none without `file`.
  std::optional<std::string> digest;
};

/// What `receive_object` leaves: the object is done (true: present, false: missing), or its
/// bytes wait for `complete_object`.
using ObjectReceipt = std::variant<bool, ReceivedObject>;

/// The transfer part of `download_object` (its steps up to the end of the reply body): the
/// same checks, requests, counters and errors, but the received file is neither flushed nor
/// checked nor renamed. A caller that runs several downloads can start the next transfer
/// while `complete_object` flushes this one.
Task<Result<ObjectReceipt>> receive_object(HttpClient client, std::shared_ptr<Transfer> transfer, std::string url,
                                           std::filesystem::path dest, std::string sha256, std::uint64_t size,
                                           bool may_be_missing);

/// The end of `download_object`: flushes the partial file to the disk and closes it, then
/// "object_size" when the body ended short (the partial file keeps it, flushed), the digest
/// check ("object_digest", the partial file deleted) and the rename to the destination, which
/// thus only ever receives a flushed, verified file. True once it is there. Errors:
/// "object_size", "object_digest" and file-system texts. File work runs on the blocking pool.
Task<Result<bool>> complete_object(ReceivedObject received);

/// Brings the object to `dest` (whose folder exists): true when it is there and verified,
/// false when the site answered 404 or 410 and `may_be_missing` (total then drops by size).
/// Keeps `bytes` of the transfer current and stops with "paused" when `cancelled` is seen
/// before the request or at a chunk. Errors: "object_status", "object_range" (a 206 whose
/// "Content-Range" is not exactly "bytes n-(size-1)/size"), "object_size", "object_digest",
/// "paused", the client's texts (`http_status_error` for 400 to 599) and file-system texts.
/// Runs in the caller's task; file work runs on the blocking pool.
Task<Result<bool>> download_object(HttpClient client, std::shared_ptr<Transfer> transfer, std::string url,
                                   std::filesystem::path dest, std::string sha256, std::uint64_t size,
                                   bool may_be_missing);

}  // namespace velmora::offline
