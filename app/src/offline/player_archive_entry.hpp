#pragma once
// The checks an entry of a story-player archive must pass before anything of it is written:
// plain tests over the entry's name and the attributes its central-directory record holds.
#include <cstdint>
#include <string_view>

namespace velmora::offline {

/// True when the name ends in "/" or "\": the entry only names a folder.
bool is_directory_entry_name(std::string_view name) noexcept;

/// True for an entry made on a Unix host (upper byte of "version made by" is 3) whose
/// non-zero external attributes carry a Unix mode with both bits of 0120000 set. Entries of
/// other hosts are never links.
bool is_link_entry(std::uint8_t made_by_host, std::uint32_t external_attributes) noexcept;

/// True when the name stays inside the folder it is unpacked into: no NUL, no drive prefix
/// ("C:"), no leading separator (so no network or device prefix either), and reading the
/// "/" or "\" separated components left to right, ".." never climbs above the start ("."
/// and empty components are ignored).
bool is_enclosed_entry_name(std::string_view name) noexcept;

/// Adds a file entry's declared size to the archive's running total, then answers whether
/// both stay within bounds: the entry at most `entry_max`, the total at most `total_max`
/// (equal allowed). The entry that crosses the sum fails, however small it is.
bool add_declared_size(std::uint64_t& total, std::uint64_t declared, std::uint64_t entry_max,
                       std::uint64_t total_max) noexcept;

}  // namespace velmora::offline
