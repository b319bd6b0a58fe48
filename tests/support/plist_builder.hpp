#pragma once
// Builds property lists for backup fixtures with libplist, and binary ones byte by byte where
// libplist's writer cannot make what a test needs.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

/// A binary property list ("bplist00") written object by object: text stored as UTF-16
/// (which may hold U+0000), integers stored negative or in the 16-byte form, and containers
/// that name one object from several places or nest without end. Each call appends one
/// object and returns its number; `finish` writes the list with `top` as its root.
class BinaryPlistWriter {
 public:
  using Ref = std::uint32_t;
  Ref text16(std::u16string_view text);
  Ref ascii(std::string_view text);
  /// Eight bytes, two's complement: how a negative integer is stored.
  Ref integer(std::int64_t value);
  /// Sixteen bytes: how an integer of 2^63 or more is stored.
  Ref wide_integer(std::uint64_t value);
  Ref boolean(bool value);
  Ref uid(std::uint32_t value);
  Ref data(ByteView bytes);
  Ref array(const std::vector<Ref>& items);
  Ref dict(const std::vector<std::pair<Ref, Ref>>& members);
  [[nodiscard]] std::string finish(Ref top) const;

 private:
  Ref add(std::string object);
  std::vector<std::string> objects_;
};

}  // namespace velmora::testing
