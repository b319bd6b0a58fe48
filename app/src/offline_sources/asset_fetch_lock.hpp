#pragma once
// Keeps two fetches of one asset URL from running together. The three cache files of a URL
// ("<h>.part", "<h>.etag", "<h>.json") belong to one fetch at a time, and the validator and
// the receipt are both written through "<h>.writing": two fetches of one URL at once would
// append one body into the other's partial file or rename each other's temporary file.
#include <filesystem>
#include <memory>

#include "base/runtime.hpp"
#include "base/semaphore.hpp"

namespace velmora::offline {

/// Held for the whole fetch of one URL; dropping it lets the next fetch of that URL start.
class AssetFetchLock {
 public:
  AssetFetchLock(AssetFetchLock&&) noexcept = default;
  AssetFetchLock& operator=(AssetFetchLock&&) = delete;
  ~AssetFetchLock();

  /// Waits (first come, first served) until no other fetch holds `partial_body`, the path of
  /// the URL's "<h>.part", and takes it. Every caller in the process shares one table, because
  /// what it guards are files on disk, whoever reaches them. A wait ends early when the
  /// awaiting operation is cancelled.
  static Task<AssetFetchLock> acquire(std::filesystem::path partial_body);

  struct Entry;  // one held or awaited path of the table; defined with it

 private:
  AssetFetchLock(std::shared_ptr<Entry> entry, AsyncSemaphore::Permit permit)
      : entry_(std::move(entry)), permit_(std::move(permit)) {}

  std::shared_ptr<Entry> entry_;   // keeps the semaphore alive for the permit
  AsyncSemaphore::Permit permit_;  // released first
};

}  // namespace velmora::offline
