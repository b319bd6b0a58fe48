/*
 * Splits pending assets into small batches and fetches each batch concurrently. Taking a batch
 * moves its entries out of the pending map, so from then on the batch owns them; the fetch hands
 * keys and entries back together with what the cache returned. All fetches of a batch share one
 * transfer, and with it the progress counts and the cancel flag.
 */
#include "app/src/offline_sources/asset_batch.hpp"

#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <set>

namespace velmora::offline {

namespace {

using FetchResult = Result<std::optional<CachedAsset>>;

Task<FetchResult> fetch_item(HttpClient client, std::shared_ptr<Transfer> transfer, std::filesystem::path objects,
                             std::filesystem::path partials, BatchItem item) {
  std::string url(item.entry.url.href());
  co_return co_await fetch_cached_asset(std::move(client), std::move(transfer), std::move(objects),
                                        std::move(partials), std::move(url), std::move(item.entry.pin));
}

// Runs on a strand of the caller's executor (`on_strand`): the group may not start on the
// runtime's several threads. The fetches' transfers run on the blocking pool.
Task<Result<std::vector<FetchedAsset>>> fetch_side_by_side(HttpClient client, std::shared_ptr<Transfer> transfer,
                                                           std::filesystem::path objects,
                                                           std::filesystem::path partials,
                                                           std::vector<BatchItem> batch) {
  auto executor = co_await asio::this_coro::executor;
  using Operation = decltype(asio::co_spawn(executor, std::declval<Task<FetchResult>>(), asio::deferred));
  std::vector<Operation> operations;
  operations.reserve(batch.size());
  for (const BatchItem& item : batch) {
    // Deferred, so no fetch starts before the group is awaited. Each one gets its own copy of the
    // item, which leaves the batch whole for the results below.
    operations.push_back(
        asio::co_spawn(executor, fetch_item(client, transfer, objects, partials, item), asio::deferred));
  }
  auto group = asio::experimental::make_parallel_group(std::move(operations));
  // Waiting for all means a failed fetch does not cancel its siblings.
  auto all = asio::experimental::wait_for_all();
  auto [order, exceptions, results] = co_await group.async_wait(all, asio::use_awaitable);

  std::vector<FetchedAsset> fetched;
  fetched.reserve(batch.size());
  // Holds batch positions by time of completion: with 2, 0, 1 the third item ended first, and its
  // error would be the one reported. The same position finds the item, its exception and its
  // result.
  for (const std::size_t index : order) {
    if (exceptions[index]) std::rethrow_exception(exceptions[index]);
    FetchResult& result = results[index];
    if (!result) co_return fail(std::move(result.error()));
    fetched.push_back({std::move(batch[index].key), std::move(batch[index].entry), std::move(*result)});
  }
  co_return fetched;
}

}  // namespace

std::vector<BatchItem> take_asset_batch(PendingAssets& pending) {
  std::vector<BatchItem> batch;
  std::set<std::string, std::less<>> digests;
  for (auto at = pending.begin(); at != pending.end() && batch.size() < kAssetBatchSize;) {
    const auto& pin = at->second.pin;
    // With pins A, A, B and then an unpinned entry, the batch takes the first A, B and the
    // unpinned one; the second A stays pending. The first entry is always taken, so a non-empty
    // map never gives an empty batch.
    if (pin && !digests.insert(pin->sha256).second) {
      ++at;
      continue;
    }
    // The iterator steps on before the extraction, which invalidates the position it takes out.
    auto node = pending.extract(at++);
    batch.push_back({std::move(node.key()), std::move(node.mapped())});
  }
  return batch;
}

Task<Result<std::vector<FetchedAsset>>> fetch_asset_batch(HttpClient client, std::shared_ptr<Transfer> transfer,
                                                          std::filesystem::path objects,
                                                          std::filesystem::path partials,
                                                          std::vector<BatchItem> batch) {
  auto fetched = on_strand(fetch_side_by_side(std::move(client), std::move(transfer), std::move(objects),
                                              std::move(partials), std::move(batch)));
  co_return co_await std::move(fetched);
}

}  // namespace velmora::offline
