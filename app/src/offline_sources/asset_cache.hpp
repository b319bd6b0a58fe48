#pragma once
// Brings one asset of an outside story source into the offline object store, so that the
// chapter being installed can name it by digest.
//
// A pinned asset (its size and SHA-256 known in advance) goes straight to `download_object`.
// An unpinned one passes through a small HTTP cache in the partial folder, three files per
// URL, named by h, the lowercase hexadecimal SHA-256 of the URL's text:
//   "<h>.part"  the body received so far; a later fetch resumes it with Range + If-Range;
//   "<h>.etag"  the validator of the reply that body comes from, byte for byte;
//   "<h>.json"  the `Receipt` of the last completed download, so that a later install asks
//               with If-None-Match and a 304 costs one request and one read of the object.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/src/offline/offline_http_client.hpp"
#include "app/src/offline/transfer.hpp"
#include "app/src/offline_sources/pin.hpp"
#include "base/error.hpp"
#include "base/runtime.hpp"

namespace velmora::offline {

/// The largest asset accepted (128 MiB): a declared size or a body above it fails.
inline constexpr std::uint64_t kMaxAssetBytes = 134217728;

/// A fetched asset: the file objects/<sha256>, `bytes` long, with that digest.
struct CachedAsset {
  std::string sha256;
  std::string media_type;
  std::uint64_t bytes = 0;

  friend bool operator==(const CachedAsset&, const CachedAsset&) = default;
};

/// Fetches `url` (absolute, already checked by the caller) into `objects`; `partials` is the
/// folder of the cache files. Both folders exist. Gives the asset, none when the site
/// answered 404 or 410, or an error text:
///   "paused" (the transfer's cancel flag was seen), "story_asset_size" (a declared size or a
///   body over 128 MiB, an empty body, a body shorter than declared), "story_asset_cache" (a
///   304 without a usable receipt), "object_range" (416, or a 206 whose Content-Range is not
///   exactly the range asked for), "object_digest" (a 304 whose stored object was altered;
///   its receipt is dropped), "story_asset_status <code> <reason> <path>" (any other status,
///   a 206 nobody asked for included), "story_asset_pin" (a pin whose digest is not 64
///   lowercase hexadecimal digits), the integer-parse text of a Content-Range total, and the
///   client's and file-system texts; for a pinned asset whatever `download_object` returns.
/// Adds to the transfer's `bytes` and `total` as it learns and receives.
///
/// Two fetches of one URL (or of one pinned digest) never run together in this process: the
/// second waits until the first has ended, and then revalidates or resumes what the first
/// left. The caller may abandon a fetch at any suspension point; the cache files stay as
/// they are then, and a later fetch goes on from them.
Task<Result<std::optional<CachedAsset>>> fetch_cached_asset(HttpClient client, std::shared_ptr<Transfer> transfer,
                                                            std::filesystem::path objects,
                                                            std::filesystem::path partials, std::string url,
                                                            std::optional<Pin> pin);

}  // namespace velmora::offline
