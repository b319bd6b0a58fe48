#include "core/src/accounts/account_store.hpp"

#include <algorithm>
#include <functional>
#include <system_error>

#include "base/files.hpp"
#include "core/src/saves/account_document.hpp"
#include "core/src/saves/account_keys.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::optional<UtcTime> saved_at(const GameAccount& account) {
  auto cache = account.documents.find(DocumentKind::cache);
  return cache == account.documents.end() ? std::nullopt : cache->second.modifiedAt;
}

template <class Entry>
void sort_newest_first(std::vector<Entry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    auto ta = saved_at(a.account), tb = saved_at(b.account);
    if (ta != tb) return ta > tb;  // none compares below every time
    return account_key(a.account) < account_key(b.account);
  });
}

// The stored account in `file`: none when there is no file or it holds no account
// document; an error only when the file exists and cannot be read.
Result<std::optional<GameAccount>> read_account_file(const fs::path& file) {
  std::error_code error;
  if (!fs::exists(file, error)) return std::optional<GameAccount>{};
  auto text = read_file(file);
  if (!text) return fail(text.error());
  auto json = parse_json(*text);
  if (!json) return std::optional<GameAccount>{};
  auto account = parse_account_document(*json);
  if (!account) return std::optional<GameAccount>{};
  return std::optional<GameAccount>{std::move(*account)};
}

}  // namespace

AccountStore::AccountStore(fs::path folder) : folder_(std::move(folder)) {}

void AccountStore::reset_cache() {
  std::lock_guard lock(cache_mutex_);
  cache_.reset();
  ++generation_;
}

Result<std::vector<AccountStore::Entry>> AccountStore::load_folder() const {
  std::vector<Entry> loaded;
  std::error_code error;
  if (!fs::exists(folder_, error)) return loaded;
  fs::directory_iterator it(folder_, error);
  if (error) return fail(io_error_to_string(error));
  for (fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) return fail(io_error_to_string(error));
    const fs::path& file = it->path();
    if (file.extension() != ".json") continue;
    auto account = read_account_file(file);
    if (!account || !*account) continue;
    std::string key = account_key(**account);
    // Two files of one key (an older copy under another name): the one under the
    // account's own file name wins.
    auto same = std::find_if(loaded.begin(), loaded.end(),
                             [&](const Entry& e) { return account_key(e.account) == key; });
    if (same == loaded.end()) {
      loaded.push_back(Entry{std::move(**account), file});
    } else if (file.filename() == account_file_name(**account)) {
      *same = Entry{std::move(**account), file};
    }
  }
  sort_newest_first(loaded);
  return loaded;
}

Result<std::vector<AccountStore::Entry>> AccountStore::entries() {
  std::uint64_t generation;
  {
    std::lock_guard lock(cache_mutex_);
    if (cache_) return *cache_;
    generation = generation_;
  }
  auto loaded = load_folder();
  if (!loaded) return loaded;
  std::lock_guard lock(cache_mutex_);
  if (!cache_ && generation == generation_) cache_ = *loaded;
  return loaded;
}

void AccountStore::update_cache(const std::function<void(std::vector<Entry>&)>& change) {
  std::lock_guard lock(cache_mutex_);
  ++generation_;
  if (!cache_) return;
  change(*cache_);
  sort_newest_first(*cache_);
}

Result<std::vector<GameAccount>> AccountStore::accounts() {
  auto list = entries();
  if (!list) return fail(list.error());
  std::vector<GameAccount> out;
  out.reserve(list->size());
  for (Entry& entry : *list) out.push_back(std::move(entry.account));
  return out;
}

Result<std::optional<GameAccount>> AccountStore::find(std::string_view key) {
  {
    // With the list cached, copy the one account only: saves run to megabytes.
    std::lock_guard lock(cache_mutex_);
    if (cache_) {
      for (const Entry& entry : *cache_) {
        if (account_key(entry.account) == key) return std::optional<GameAccount>{entry.account};
      }
      return std::optional<GameAccount>{};
    }
  }
  auto list = entries();
  if (!list) return fail(list.error());
  for (Entry& entry : *list) {
    if (account_key(entry.account) == key) return std::optional<GameAccount>{std::move(entry.account)};
  }
  return std::optional<GameAccount>{};
}

Result<void> AccountStore::remove(std::string_view key) {
  std::lock_guard writer(write_mutex_);
  auto list = entries();
  if (!list) return fail(list.error());
  auto found = std::find_if(list->begin(), list->end(),
                            [&](const Entry& e) { return account_key(e.account) == key; });
  if (found == list->end()) return fail("save_not_found");
  std::error_code error;
  fs::remove(found->file, error);
  if (error) return fail(io_error_to_string(error));
  fs::path removed = found->file;
  update_cache([&](std::vector<Entry>& cached) {
    std::erase_if(cached, [&](const Entry& e) { return e.file == removed; });
  });
  return {};
}

Result<void> create_accounts_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail(io_error_to_string(error));
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
  if (error) return fail(io_error_to_string(error));
  return {};
}

Result<GameAccount> save_account(AccountStore& store, GameAccount account) {
  if (!is_storable_profile_id(account.profileId)) return fail("profile_id");
  std::lock_guard writer(store.write_mutex_);
  fs::path file = store.folder_ / account_file_name(account);
  auto stored = read_account_file(file);
  if (!stored) return fail(stored.error());
  GameAccount merged = std::move(account);
  if (*stored) {
    GameAccount older = std::move(**stored);
    merge_account(older, std::move(merged));
    merged = std::move(older);
  }
  if (auto created = create_accounts_folder(store.folder_); !created) return fail(created.error());
  auto written = write_file_atomic(file, write_json(account_document(merged)));
  if (!written) return fail(written.error());
  store.update_cache([&](std::vector<AccountStore::Entry>& cached) {
    std::string key = account_key(merged);
    std::erase_if(cached, [&](const AccountStore::Entry& e) { return account_key(e.account) == key; });
    cached.push_back(AccountStore::Entry{merged, file});
  });
  return merged;
}

}  // namespace velmora
