/*
 * Turns what earlier fetches of a URL left on disk into the starting state of the next one: a
 * receipt to revalidate with, a validator and a resume offset. Receipt and validator are judged
 * independently, while the offset also needs the validator; a failed check leaves its member at
 * the default.
 */
#include "app/src/offline_sources/asset_cache_files.hpp"

#include <system_error>

#include "app/src/offline_sources/asset_cache.hpp"
#include "base/crypto.hpp"
#include "base/files.hpp"
#include "base/utf8.hpp"

namespace velmora::offline {
namespace {

std::optional<Receipt> trusted_receipt(const std::filesystem::path& json, const std::filesystem::path& objects) {
  auto text = read_file(json);
  if (!text) return std::nullopt;
  auto receipt = parse_receipt(*text);
  // The digest is about to become a file name, so its form is checked before it is joined to the
  // folder.
  if (!receipt || !is_sha256_hex(receipt->sha256)) return std::nullopt;
  std::error_code error;
  const auto length = std::filesystem::file_size(objects / receipt->sha256, error);
  if (error || length != receipt->bytes) return std::nullopt;
  return std::move(*receipt);
}

bool is_stored_validator(std::string_view text) {
  return !text.empty() && text.size() <= kMaxStoredValidator && text.front() == '"' && text.back() == '"' &&
         is_valid_utf8(text);
}

}  // namespace

AssetCacheFiles AssetCacheFiles::of(const std::filesystem::path& partials, std::string_view url) {
  const std::string h = sha256_hex(url);
  return {partials / (h + ".part"), partials / (h + ".etag"), partials / (h + ".json")};
}

StoredAsset read_stored_asset(const AssetCacheFiles& files, const std::filesystem::path& objects) {
  StoredAsset stored;
  stored.receipt = trusted_receipt(files.json, objects);
  // A weak validator ("W/...") never counts: If-Range needs a strong one.
  if (auto text = read_file(files.etag); text && is_stored_validator(*text)) stored.validator = std::move(*text);
  std::error_code error;
  const auto length = std::filesystem::file_size(files.part, error);
  // Needs the validator set above. A partial body of 134217727 bytes resumes there; one of
  // 134217728 starts again from 0.
  if (!error && !stored.validator.empty() && length < kMaxAssetBytes) stored.offset = length;
  return stored;
}

}  // namespace velmora::offline
