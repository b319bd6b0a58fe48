#pragma once
// One batch of a source story install: up to six pending assets, fetched at once through the
// asset cache.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/src/offline/offline_http_client.hpp"
#include "app/src/offline/transfer.hpp"
#include "app/src/offline_sources/asset_cache.hpp"
#include "app/src/offline_sources/asset_entry.hpp"
#include "base/error.hpp"
#include "base/runtime.hpp"

namespace velmora::offline {

/// Assets of one batch, all fetched at once.
inline constexpr std::size_t kAssetBatchSize = 6;

struct BatchItem {
  std::string key;
  AssetEntry entry;
};

/// Takes up to six entries out of `pending` in key order. An unpinned entry is always
/// taken; a pinned one only when no entry taken before it in this batch has its digest (the
/// others wait for a later batch), so no two fetches of a batch write one object file.
std::vector<BatchItem> take_asset_batch(PendingAssets& pending);

struct FetchedAsset {
  std::string key;
  AssetEntry entry;
  std::optional<CachedAsset> asset;  // none: the source has no such file
};

/// Fetches every item of `batch` at once with `fetch_cached_asset` and gives the results in
/// the order the fetches ended. Errors: the first failure in that order ("paused" among
/// them). The other fetches of the batch are still awaited, so none goes on writing cache
/// files after the batch has ended; their results are dropped.
Task<Result<std::vector<FetchedAsset>>> fetch_asset_batch(HttpClient client, std::shared_ptr<Transfer> transfer,
                                                          std::filesystem::path objects,
                                                          std::filesystem::path partials,
                                                          std::vector<BatchItem> batch);

}  // namespace velmora::offline
