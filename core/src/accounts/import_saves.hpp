#pragma once
// The save import at the end of every save read (files, folders, phones, backups).
#include <functional>

#include "base/error.hpp"
#include "base/json.hpp"
#include "core/src/accounts/account_store.hpp"
#include "core/src/saves/scan_result.hpp"

namespace velmora {

/// Raises the accounts event in the web view that asked for the import; given by the
/// bridge, which owns the web view.
using AccountsChanged = std::function<void()>;

/// Stores every account of `scan` with `save_account`, then calls `notify_accounts_changed`,
/// also for an empty scan: the event says an import ran, and site pages may refresh on it.
/// Reply {"keys": the keys of the stored accounts, in scan order, "unreadable": the scan's
/// unreadable count}. Documents still waiting for an account are not stored. An empty scan
/// gives {"keys": [], "unreadable": n}.
/// Error: the first store failure's text; the accounts stored before it stay stored, and
/// the event is raised for them (not when nothing was stored).
/// Not done here: save-import jobs (nothing fixes their files or their requests to the site).
/// Blocking: runs on the blocking pool.
Result<Json> import_saves(AccountStore& store, ScanResult scan, const AccountsChanged& notify_accounts_changed);

}  // namespace velmora
