#pragma once
// The bridge's phone operations over the Android debug bridge tool. Each runs as a task of
// the runtime; its tool runs go strictly one after another.
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "core/src/accounts/import_saves.hpp"
#include "core/src/adb/adb_tool.hpp"
#include "core/src/saves/release.hpp"

namespace velmora {

/// The releases installed on the phone ("pm list packages"), in table order.
/// Errors: as `adb_shell`.
Task<Result<std::vector<Release>>> list_game_releases(const AdbTool& tool, std::string serial);

/// [{"serial", "state", "model" (text or null), "releases" (package ids)}]; only devices in
/// the state "device" are asked for their packages, and a failed query counts as none.
/// Errors: as `run_adb`, "adb devices failed".
Task<Result<Json>> list_adb_devices(const AdbTool& tool);

/// true when pairing worked ("Successfully" in the output). Errors: as `run_adb`.
Task<Result<Json>> pair_adb_device(const AdbTool& tool, std::string address, std::string code);

/// true when the connection stands ("connected" in the output). Errors: as `run_adb`.
Task<Result<Json>> connect_adb_device(const AdbTool& tool, std::string address);

/// Where `read_adb_saves` hands its finished scan.
struct SaveImportTarget {
  AccountStore& store;
  AccountsChanged notify_accounts_changed;
};

/// Copies every save file of the game's files folder on the phone (the given release, else
/// every installed one) into a scan and imports it; the reply is the import's.
/// Errors: a failed "ls" or "stat" ("adb_access_denied" included) or package query, the
/// import's failure. A single file that cannot be copied is skipped.
Task<Result<Json>> read_adb_saves(const AdbTool& tool, std::string serial, std::optional<Release> release,
                                  SaveImportTarget target);

}  // namespace velmora
