#include "core/src/accounts/account_migration.hpp"

#include <string>
#include <system_error>
#include <vector>

#include "core/src/accounts/account_store.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> older_folders(const fs::path& data_dir, const std::optional<fs::path>& appdata) {
  std::vector<fs::path> folders{data_dir / "files" / "accounts"};
  fs::path parent = data_dir.parent_path();
  if (!parent.empty() && parent != data_dir) folders.push_back(parent / "files" / "accounts");
  if (appdata) folders.push_back(*appdata / "org.velmora" / "velmora" / "accounts");
  return folders;
}

// Copies one older folder; true when its listing ran to its end with a copy made.
bool copy_folder(const fs::path& source, const fs::path& target) {
  if (!create_accounts_folder(target)) return false;
  std::error_code error;
  fs::directory_iterator it(source, error);
  if (error) return false;
  std::size_t copied = 0;
  for (fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) return false;
    // The name's text form with invalid characters replaced, as the older versions wrote it.
    std::string name = it->path().filename().string();
    if (!name.ends_with(".json")) continue;
    fs::path destination = target / it->path().filename();
    if (fs::exists(fs::symlink_status(destination, error))) continue;
    fs::copy_file(it->path(), destination, fs::copy_options::none, error);
    if (error) return false;
    ++copied;
  }
  return copied > 0;
}

}  // namespace

bool migrate_accounts(const fs::path& data_dir, const std::optional<fs::path>& appdata) {
  fs::path target = data_dir / "accounts";
  bool reset = false;
  for (const fs::path& source : older_folders(data_dir, appdata)) {
    // Component by component, as paths compare.
    if (source == target) continue;
    std::error_code error;
    if (!fs::is_directory(source, error)) continue;
    if (copy_folder(source, target)) reset = true;
  }
  return reset;
}

}  // namespace velmora
