#include "core/src/backup/backup_discovery.hpp"

#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <system_error>

#include "base/utf8.hpp"
#include "core/src/backup/property_list.hpp"

namespace velmora {

namespace {

namespace fs = std::filesystem;

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The Info.plist key wins whenever it is present, even with a value that is not text;
// only its absence falls back to the manifest's "Lockdown" dictionary.
std::optional<std::string> info_or_lockdown(plist_t info, plist_t lockdown, const char* info_key,
                                            const char* lockdown_key) {
  if (plist_t value = plist_member(info, info_key)) return plist_text(value);
  if (lockdown == nullptr) return std::nullopt;
  return plist_text(plist_member(lockdown, lockdown_key));
}

std::optional<std::uint64_t> epoch_millis(plist_t node) {
  const auto date = plist_date(node);
  if (!date || date->time_since_epoch().count() < 0) return std::nullopt;
  return static_cast<std::uint64_t>(date->time_since_epoch().count() / 1000);
}

}  // namespace

Json backup_summary_json(const IosBackupSummary& summary) {
  JsonObject object;
  object.set("path", summary.path);
  object.set("deviceName", summary.deviceName ? Json(*summary.deviceName) : Json());
  object.set("productType", summary.productType ? Json(*summary.productType) : Json());
  object.set("date", summary.date ? Json(*summary.date) : Json());
  object.set("encrypted", summary.encrypted);
  return Json(std::move(object));
}

std::vector<fs::path> ios_backup_roots() {
  // An unset or relative variable would turn the root into a folder relative to wherever the
  // program was started: such a root is left out (on Linux both are usually unset, and the
  // user picks the backup folder instead).
  std::vector<fs::path> roots;
  const std::pair<const char*, const char*> sources[] = {
      {"APPDATA", "Apple Computer/MobileSync/Backup"}, {"USERPROFILE", "Apple/MobileSync/Backup"}};
  for (const auto& [variable, below] : sources) {
    fs::path base(env_text(variable));
    if (base.is_absolute()) roots.push_back(base / below);
  }
  return roots;
}

std::optional<IosBackupSummary> read_backup_summary(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_regular_file(folder / "Manifest.db", error)) return std::nullopt;
  auto manifest = read_plist_dict(folder / "Manifest.plist");
  if (!manifest) return std::nullopt;
  auto info = read_plist_dict(folder / "Info.plist");
  plist_t info_dict = info ? info->get() : nullptr;
  plist_t lockdown = plist_member(manifest->get(), "Lockdown");
  if (lockdown != nullptr && plist_get_node_type(lockdown) != PLIST_DICT) lockdown = nullptr;

  IosBackupSummary summary;
  summary.path = utf8_lossy(folder.native());
  summary.deviceName = info_or_lockdown(info_dict, lockdown, "Device Name", "DeviceName");
  summary.productType = info_or_lockdown(info_dict, lockdown, "Product Type", "ProductType");
  summary.date = epoch_millis(plist_member(info_dict, "Last Backup Date"));
  if (!summary.date) summary.date = epoch_millis(plist_member(manifest->get(), "Date"));
  summary.encrypted = plist_bool(plist_member(manifest->get(), "IsEncrypted")).value_or(false);
  return summary;
}

std::vector<IosBackupSummary> list_backup_folder(const fs::path& root) {
  std::vector<IosBackupSummary> found;
  std::error_code error;
  fs::directory_iterator entries(root, error);
  if (error) return found;
  for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) break;
    std::error_code entry_error;
    if (!entries->is_directory(entry_error)) continue;
    if (auto summary = read_backup_summary(entries->path())) found.push_back(std::move(*summary));
  }
  std::stable_sort(found.begin(), found.end(), [](const IosBackupSummary& a, const IosBackupSummary& b) {
    if (a.date && b.date) return *a.date > *b.date;
    return a.date.has_value() && !b.date.has_value();
  });
  return found;
}

std::vector<IosBackupSummary> list_ios_backups(const std::vector<fs::path>& roots) {
  std::vector<IosBackupSummary> all;
  for (const auto& root : roots) {
    if (auto itself = read_backup_summary(root)) {
      all.push_back(std::move(*itself));
      continue;
    }
    auto inside = list_backup_folder(root);
    std::move(inside.begin(), inside.end(), std::back_inserter(all));
  }
  return all;
}

Task<std::vector<IosBackupSummary>> list_ios_backups_task(std::vector<fs::path> roots) {
  auto job = [roots = std::move(roots)] { return list_ios_backups(roots); };
  co_return co_await run_blocking(std::move(job));
}

}  // namespace velmora
