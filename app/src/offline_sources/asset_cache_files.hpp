#pragma once
// The three cache files of an unpinned asset and what a fetch may trust of them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/src/offline_sources/asset_receipt.hpp"

namespace velmora::offline {

/// A stored validator is at most this long.
inline constexpr std::size_t kMaxStoredValidator = 256;

struct AssetCacheFiles {
  std::filesystem::path part;  // "<h>.part": the body so far
  std::filesystem::path etag;  // "<h>.etag": the validator of the reply it comes from
  std::filesystem::path json;  // "<h>.json": the receipt of the last completed download

  /// The files of `url` in `partials`; h is the lowercase hexadecimal SHA-256 of the URL's
  /// text, so no part of the URL reaches a file name.
  static AssetCacheFiles of(const std::filesystem::path& partials, std::string_view url);
};

/// What the cache holds for a URL before its request.
struct StoredAsset {
  /// Present only when "<h>.json" reads as a receipt whose digest is 64 lowercase
  /// hexadecimal digits and whose object exists with the recorded length.
  std::optional<Receipt> receipt;
  /// A strong validator ('"' first and last, at most 256 bytes of UTF-8); empty for none.
  std::string validator;
  /// Where the body resumes: the partial body's length, or 0 without a validator or when the
  /// partial body already holds 128 MiB or more.
  std::uint64_t offset = 0;
};

/// Reads the cache files of `files` (plain blocking calls: run it on the blocking pool).
/// Never fails: whatever cannot be read, parsed or trusted counts as absent.
StoredAsset read_stored_asset(const AssetCacheFiles& files, const std::filesystem::path& objects);

}  // namespace velmora::offline
