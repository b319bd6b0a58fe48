/*
 * Writes the library document and deletes stored players and objects that nothing refers to any
 * more. Both clean-ups stop at once while a kept-aside document holds them back; otherwise they
 * gather the digests in use from the library and the open session, then walk one folder and remove
 * digest-named entries outside that set. Deletion errors are dropped, so a leftover stays for a
 * later run.
 */
#include "app/src/offline/library_storage.hpp"

#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "base/crypto.hpp"
#include "base/files.hpp"

namespace velmora::offline {
namespace {

namespace fs = std::filesystem;

using KeepSet = std::set<std::string, std::less<>>;

// Walks `folder` and hands every candidate that is not kept to `remove`. An unreadable entry
// or folder is passed over silently.
template <class Remove>
void prune_folder(const fs::path& folder, const KeepSet& keep, Remove remove) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (is_prune_candidate(name) && !keep.contains(name)) remove(it->path());
  }
}

}  // namespace

bool is_prune_candidate(std::string_view name) noexcept { return is_sha256_hex(name); }

Result<void> save_library(const OfflineState& state, const Library& library) {
  std::error_code error;
  fs::create_directories(state.root, error);
  if (error) return fail(io_error_to_string(error));
  return write_library_file(state.root / kLibraryFileName, library);
}

void prune_player_dirs(OfflineState& state, const Library& library) {
  // A library kept aside after a failed read may still own every stored version.
  if (unreadable_library_holds_cleanup(state.root)) return;
  // Held until the function returns, so the open session cannot change between collecting its
  // digest and deleting folders.
  auto session = state.session.lock();
  KeepSet keep;
  for (const auto* slot : {&library.active, &library.previous, &library.pending}) {
    if (*slot) keep.insert((*slot)->sha256);
  }
  if (*session) keep.insert((*session)->player.sha256);
  // The version of a running update may be in no slot yet; without this its folder could be
  // deleted during the install.
  if (auto installing = state.installing_player.get()) keep.insert(std::move(*installing));
  prune_folder(state.root / "players", keep, [](const fs::path& path) {
    std::error_code ignored;
    // `symlink_status` does not follow links, so a link to a folder is itself removed and its
    // target left alone.
    if (fs::is_directory(fs::symlink_status(path, ignored))) {
      (void)remove_dir_all_path(path);
    } else {
      fs::remove(path, ignored);
    }
  });
}

void prune_objects(OfflineState& state, const Library& library) {
  if (unreadable_library_holds_cleanup(state.root)) return;
  auto session = state.session.lock();
  KeepSet keep;
  for (const auto& [key, chapter] : library.chapters) {
    for (const auto& [digest, object] : chapter.objects) keep.insert(digest);
  }
  // The open session may hold a chapter the library no longer lists; its objects must stay while
  // it is open.
  if (*session && (*session)->chapter) {
    for (const auto& [digest, object] : (*session)->chapter->objects) keep.insert(digest);
  }
  prune_folder(state.root / "objects", keep, [](const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
  });
}

}  // namespace velmora::offline
