/*
 * Answers yes-or-no questions about one archive entry from its name, attributes and declared size,
 * without touching the file system. The only state is the running total that the caller of
 * `add_declared_size` keeps across entries.
 */
#include "app/src/offline/player_archive_entry.hpp"

#include <cstddef>

namespace velmora::offline {
namespace {

constexpr std::uint8_t kUnixHost = 3;
constexpr std::uint32_t kLinkBits = 0120000;

bool is_separator(char c) noexcept { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool is_directory_entry_name(std::string_view name) noexcept {
  return !name.empty() && is_separator(name.back());
}

bool is_link_entry(std::uint8_t made_by_host, std::uint32_t external_attributes) noexcept {
  if (external_attributes == 0 || made_by_host != kUnixHost) return false;
  const std::uint32_t mode = external_attributes >> 16;
  // Both bits must match: a mode of 0120777 is a link, while a regular file's 0100644 shares just
  // one of them.
  return (mode & kLinkBits) == kLinkBits;
}

bool is_enclosed_entry_name(std::string_view name) noexcept {
  if (name.find('\0') != std::string_view::npos) return false;
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return false;
  // Covers the network and device prefixes ("//host", "\\?\") as well.
  if (!name.empty() && is_separator(name.front())) return false;
  std::size_t depth = 0;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view component = name.substr(start, end - start);
    if (component == "..") {
      // "a/../b" goes to depth 1, back to 0 and passes; "a/../../b" meets its second ".." at depth
      // 0 and is refused.
      if (depth == 0) return false;
      --depth;
    } else if (!component.empty() && component != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

bool add_declared_size(std::uint64_t& total, std::uint64_t declared, std::uint64_t entry_max,
                       std::uint64_t total_max) noexcept {
  // An unsigned sum wraps silently: a total of 10 plus 2^64 - 5 gives 5, which would pass the
  // total limit.
  const bool wrapped = total + declared < total;
  total += declared;
  return !wrapped && total <= total_max && declared <= entry_max;
}

}  // namespace velmora::offline
