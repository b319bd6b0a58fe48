#pragma once
// Property lists (binary "bplist00" and XML) read with libplist, owned by a small handle.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <plist/plist.h>

#include "base/crypto.hpp"  // ByteView, Bytes

namespace velmora {

struct PlistFree {
  void operator()(plist_t node) const noexcept { plist_free(node); }
};
/// An owned property-list tree; nodes inside it are borrowed `plist_t`s.
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

/// The property list in `bytes` when its top level is a dictionary, else none (also when it
/// nests deeper or, binary, would build more nodes than plist_limits.hpp allows).
std::optional<PlistPtr> parse_plist_dict(ByteView bytes);
/// The same for a file: none when it cannot be read, is no property list or no dictionary.
std::optional<PlistPtr> read_plist_dict(const std::filesystem::path& path);

/// Member `key` of a dictionary node, or null (also when `dict` is not a dictionary).
plist_t plist_member(plist_t dict, const char* key) noexcept;
/// Text value of a string node, else none. The text is the node's bytes as they stand: it may
/// hold NUL characters.
std::optional<std::string> plist_text(plist_t node);
/// Value of a boolean node, else none.
std::optional<bool> plist_bool(plist_t node) noexcept;
/// Value of an integer node from 0 to 2^64 - 1, else none (also for a negative integer).
std::optional<std::uint64_t> plist_uint(plist_t node) noexcept;
/// Value of a UID node, else none.
std::optional<std::uint64_t> plist_uid(plist_t node) noexcept;
/// Bytes of a data node, else none.
std::optional<Bytes> plist_data(plist_t node);
/// A date node as a time since 1970 in microseconds, else none.
std::optional<std::chrono::sys_time<std::chrono::microseconds>> plist_date(plist_t node) noexcept;

}  // namespace velmora
