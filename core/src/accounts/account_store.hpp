#pragma once
// The store of saved game accounts: one account document per account in the accounts
// folder (account_document.hpp), and a cached list of them.
//
// Threads: every member may be called from any thread. The list is loaded, and files are
// read and written, without the cache lock; the lock only guards copying and setting the
// cached list. Writers (save, remove) are serialised by a second lock held in blocking code
// only, so that two saves of one account never lose each other's documents.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/src/saves/game_account.hpp"

namespace velmora {

class AccountStore {
 public:
  /// A store for `folder` with no cached list; nothing is read or created on disk.
  explicit AccountStore(std::filesystem::path folder);

  AccountStore(const AccountStore&) = delete;
  AccountStore& operator=(const AccountStore&) = delete;

  [[nodiscard]] const std::filesystem::path& folder() const noexcept { return folder_; }

  /// Forgets the cached list, so that the next read loads the folder afresh.
  void reset_cache();

  /// The saved accounts, newest save first: by the cache document's `modifiedAt`, accounts
  /// without one last, equal times by key. Loads the folder on first use: files whose names
  /// end in ".json" and that hold an account document; other files (older formats, damaged
  /// files) are passed over. A missing folder is an empty list. Error: the folder listing's
  /// input/output error text.
  Result<std::vector<GameAccount>> accounts();

  /// The account whose `account_key` is `key`, or none.
  Result<std::optional<GameAccount>> find(std::string_view key);

  /// Removes the account's file and its cached entry. Errors: "save_not_found", or the
  /// input/output error text of the removal.
  Result<void> remove(std::string_view key);

 private:
  friend Result<GameAccount> save_account(AccountStore& store, GameAccount account);

  struct Entry {
    GameAccount account;
    std::filesystem::path file;
  };

  Result<std::vector<Entry>> entries();
  Result<std::vector<Entry>> load_folder() const;
  void update_cache(const std::function<void(std::vector<Entry>&)>& change);

  std::filesystem::path folder_;
  std::mutex cache_mutex_;
  std::optional<std::vector<Entry>> cache_;
  std::uint64_t generation_ = 0;  // bumped by every change, so a slow load never installs a stale list
  std::mutex write_mutex_;
};

/// Creates the accounts folder (and its parents) and limits it to its owner: account documents
/// hold the game's session values, which no other local user may read.
Result<void> create_accounts_folder(const std::filesystem::path& folder);

/// Stores `account`: merges it with the stored account of the same file name (per document
/// kind the newer `modifiedAt` wins; the name and release fall back to the stored ones),
/// replaces the file atomically and updates the cached list. Gives the merged account.
/// Errors: "profile_id" (not a storable id), or the input/output error text (the old file
/// then stays whole).
Result<GameAccount> save_account(AccountStore& store, GameAccount account);

}  // namespace velmora
