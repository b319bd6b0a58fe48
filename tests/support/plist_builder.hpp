#pragma once
// Builds property lists for backup fixtures with libplist.
#include <cstdint>
#include <string>
#include <string_view>

#include <plist/plist.h>

#include "base/crypto.hpp"

namespace velmora::testing {

/// Seconds since 1970 as a property-list date node (the list counts from 2001).
plist_t plist_unix_date(std::int64_t unix_seconds);
plist_t plist_bytes(ByteView bytes);
/// Binary form of `node`; frees `node`.
std::string plist_binary(plist_t node);
/// XML form of `node`; frees `node`.
std::string plist_xml(plist_t node);

}  // namespace velmora::testing
