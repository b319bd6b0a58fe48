#pragma once
// Unpacking a downloaded story-player archive into its version folder under "players". The
// entries go into a staging folder beside the destination ("<version folder>.installing");
// the destination appears only through the final rename, once every entry is written and
// the player's required files are there. Nothing here touches the library.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace velmora::offline {

/// Entries of one archive, folder entries included; equal is allowed.
inline constexpr std::size_t kPlayerArchiveMaxEntries = 4096;
/// Declared uncompressed size of one file entry; equal is allowed.
inline constexpr std::uint64_t kPlayerEntryMaxBytes = 100663296;
/// Running sum of the declared sizes of the file entries; equal is allowed.
inline constexpr std::uint64_t kPlayerArchiveMaxBytes = 268435456;

/// Files that must lie directly inside an unpacked player, in the order they are checked.
inline constexpr std::array<std::string_view, 3> kPlayerRequiredFiles = {"index.html", "player.js", "player.css"};

/// The staging folder of `destination`: the same path with the extension "installing".
std::filesystem::path player_staging_path(const std::filesystem::path& destination);

/// Unpacks `archive` into `staging` (created here) and checks the required files. Entries
/// are streamed through one small buffer, in central-directory order; the first failure ends
/// the unpack. Errors: "player_archive" (more than 4096 entries, a link, a name that leaves
/// the folder or holds "%"), "path" (a name the story scheme would refuse), "player_size"
/// (a declared size over the limits, or data shorter or longer than declared),
/// "player_path", "player_entry" (a required file missing), the ZIP reader's texts (damaged
/// archive, encrypted entry, unsupported method, checksum or DEFLATE failure) and file-system
/// texts. Blocking.
Result<void> extract_player_archive(const std::filesystem::path& archive, const std::filesystem::path& staging);

/// Installs the player archive `archive` as the folder `destination`: removes a staging
/// folder left by an earlier attempt, extracts, renames the staging folder to `destination`
/// and deletes the archive (a failed delete is ignored). On failure the staging folder is
/// removed and the archive stays. Errors: those of `extract_player_archive` and file-system
/// texts. Blocking: run it on the blocking pool.
Result<void> install_player_task(const std::filesystem::path& destination, const std::filesystem::path& archive);

}  // namespace velmora::offline
