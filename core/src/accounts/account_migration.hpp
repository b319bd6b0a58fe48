#pragma once
// Copies account files left in the folders of older versions into the accounts folder.
#include <filesystem>
#include <optional>

namespace velmora {

/// Copies every "*.json" (case-sensitive) file of the older account folders, in this order:
///   1. <data>/files/accounts
///   2. <parent of data>/files/accounts, when the data folder has a parent
///   3. <appdata>/org.velmora/velmora/accounts, when `appdata` (the "APPDATA" folder) is given
/// into <data>/accounts. A folder is passed over when it is the target itself or not an
/// existing folder; the target is created (with its parents) only when an older folder
/// exists. A name already present in the target is never overwritten. A failure to list a
/// folder skips it; a failure to read an entry or to copy a file stops that folder, keeping
/// what was copied, and the next folder is still processed. No failure reaches the caller.
///
/// Returns true when some folder's listing ran to its end with at least one file copied:
/// the caller then resets the account store's cache so the next read loads the copies.
bool migrate_accounts(const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& appdata);

}  // namespace velmora
