#include "core/src/backup/property_list.hpp"

#include <cstdlib>
#include <limits>

#include "base/files.hpp"
#include "core/src/backup/plist_limits.hpp"

namespace velmora {

namespace {

// libplist 2.2 counts dates from 2001-01-01T00:00:00Z, the property-list epoch.
constexpr std::int64_t kPlistEpochOffsetSeconds = 978'307'200;

struct FreeBuffer {
  void operator()(char* buffer) const noexcept { std::free(buffer); }
};

// libplist keeps every integer in one unsigned 64-bit value. One of 2^63 or more is stored in
// sixteen bytes and marked so; without that mark, a value with its top bit set was stored
// negative. libplist 2.2 shows the mark only to its writers, so the node is written on its own
// and the width of its one integer object read back ("bplist00", then 0x13 for eight bytes or
// 0x14 for sixteen).
bool is_negative_integer(plist_t node, std::uint64_t value) {
  if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  char* raw = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(node, &raw, &length);
  const std::unique_ptr<char, FreeBuffer> written(raw);
  return written == nullptr || length <= 8 || static_cast<std::uint8_t>(written.get()[8]) != 0x14;
}

}  // namespace

std::optional<PlistPtr> parse_plist_dict(ByteView bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  if (!plist_within_limits(bytes)) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &root);
  PlistPtr owned(root);
  if (!owned || plist_get_node_type(owned.get()) != PLIST_DICT) return std::nullopt;
  return owned;
}

std::optional<PlistPtr> read_plist_dict(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  return parse_plist_dict(as_bytes(*bytes));
}

plist_t plist_member(plist_t dict, const char* key) noexcept {
  if (dict == nullptr || plist_get_node_type(dict) != PLIST_DICT) return nullptr;
  return plist_dict_get_item(dict, key);
}

std::optional<std::string> plist_text(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  // By pointer and length: text read from UTF-16 may hold U+0000, on which the copying
  // getter fails its own assertion and aborts.
  std::uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  if (text == nullptr) return std::string();
  return std::string(text, static_cast<std::size_t>(length));
}

std::optional<bool> plist_bool(plist_t node) noexcept {
  if (node == nullptr || plist_get_node_type(node) != PLIST_BOOLEAN) return std::nullopt;
  std::uint8_t value = 0;
  plist_get_bool_val(node, &value);
  return value != 0;
}

std::optional<std::uint64_t> plist_uint(plist_t node) noexcept {
  if (node == nullptr || plist_get_node_type(node) != PLIST_UINT) return std::nullopt;
  std::uint64_t value = 0;
  plist_get_uint_val(node, &value);
  if (is_negative_integer(node, value)) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> plist_uid(plist_t node) noexcept {
  if (node == nullptr || plist_get_node_type(node) != PLIST_UID) return std::nullopt;
  std::uint64_t value = 0;
  plist_get_uid_val(node, &value);
  return value;
}

std::optional<Bytes> plist_data(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_DATA) return std::nullopt;
  std::uint64_t length = 0;
  const auto* data = reinterpret_cast<const std::uint8_t*>(plist_get_data_ptr(node, &length));
  if (data == nullptr) return Bytes();
  return Bytes(data, data + length);
}

std::optional<std::chrono::sys_time<std::chrono::microseconds>> plist_date(plist_t node) noexcept {
  if (node == nullptr || plist_get_node_type(node) != PLIST_DATE) return std::nullopt;
  std::int32_t seconds = 0;
  std::int32_t micros = 0;
  plist_get_date_val(node, &seconds, &micros);
  const auto since_unix = std::chrono::seconds(std::int64_t{seconds} + kPlistEpochOffsetSeconds) +
                          std::chrono::microseconds(micros);
  return std::chrono::sys_time<std::chrono::microseconds>(since_unix);
}

}  // namespace velmora
