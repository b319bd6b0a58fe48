#include "app/src/offline_sources/asset_fetch_lock.hpp"

#include <map>
#include <mutex>
#include <string>

namespace velmora::offline {

struct AssetFetchLock::Entry {
  explicit Entry(std::string path) : key(std::move(path)) {}
  ~Entry();
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

  std::string key;
  AsyncSemaphore semaphore;
};

namespace {

// Entries live while a fetch holds or waits for them; the last one out removes its key, so
// the table holds only the URLs being fetched now.
struct LockTable {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<AssetFetchLock::Entry>, std::less<>> entries;
};

LockTable& lock_table() {
  static LockTable table;
  return table;
}

}  // namespace

AssetFetchLock::Entry::~Entry() {
  LockTable& table = lock_table();
  std::lock_guard guard(table.mutex);
  // A newer entry may already stand under the key (taken after this one's last owner left).
  if (auto found = table.entries.find(key); found != table.entries.end() && found->second.expired()) {
    table.entries.erase(found);
  }
}

AssetFetchLock::~AssetFetchLock() = default;

Task<AssetFetchLock> AssetFetchLock::acquire(std::filesystem::path partial_body) {
  std::shared_ptr<Entry> entry;
  {
    LockTable& table = lock_table();
    std::lock_guard guard(table.mutex);
    std::weak_ptr<Entry>& slot = table.entries[partial_body.string()];
    entry = slot.lock();
    if (!entry) {
      entry = std::make_shared<Entry>(partial_body.string());
      slot = entry;
    }
  }
  AsyncSemaphore::Permit permit = co_await entry->semaphore.acquire();
  co_return AssetFetchLock(std::move(entry), std::move(permit));
}

}  // namespace velmora::offline
