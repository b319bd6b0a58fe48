/*
 * Makes property lists in two ways: through libplist nodes, or by collecting encoded objects in a
 * vector where containers name them by index. `finish` lays those objects out behind the header
 * and adds the offset table and trailer that readers need to find them. References are not checked
 * against the objects present, so a container may name itself or one added later.
 */
#include "tests/support/plist_builder.hpp"

#include <cstdlib>

namespace velmora::testing {

plist_t plist_unix_date(std::int64_t unix_seconds) {
  // 978,307,200 seconds lie between the two epochs, so 978,307,260 becomes 60 and times before
  // 2001 become negative.
  return plist_new_date(static_cast<std::int32_t>(unix_seconds - 978'307'200), 0);
}

plist_t plist_bytes(ByteView bytes) {
  return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string plist_binary(plist_t node) {
  char* out = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(node, &out, &length);
  std::string text(out, length);
  std::free(out);
  plist_free(node);
  return text;
}

std::string plist_xml(plist_t node) {
  char* out = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(node, &out, &length);
  std::string text(out, length);
  std::free(out);
  plist_free(node);
  return text;
}

namespace {

void append_be(std::string& out, std::uint64_t value, int bytes) {
  // Most significant byte first: 0x0102 in two bytes uses shifts 8 and 0 and gives 0x01, 0x02.
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

// A marker byte with its count: in the low four bits when it fits, else 0xF and an integer.
std::string marker(std::uint8_t type, std::size_t count) {
  std::string out;
  // Three ASCII characters give 0x53; twenty give 0x5F, 0x13 and the count in eight bytes. A count
  // of 15 takes the long form too, since 0xF is the signal for it.
  if (count < 15) {
    out.push_back(static_cast<char>(type | count));
  } else {
    out.push_back(static_cast<char>(type | 0x0F));
    out.push_back('\x13');
    append_be(out, count, 8);
  }
  return out;
}

}  // namespace

BinaryPlistWriter::Ref BinaryPlistWriter::add(std::string object) {
  objects_.push_back(std::move(object));
  return static_cast<Ref>(objects_.size() - 1);
}

BinaryPlistWriter::Ref BinaryPlistWriter::text16(std::u16string_view text) {
  // Counts 16-bit units, so a surrogate pair counts as two.
  auto out = marker(0x60, text.size());
  for (const char16_t unit : text) append_be(out, unit, 2);
  return add(std::move(out));
}

BinaryPlistWriter::Ref BinaryPlistWriter::ascii(std::string_view text) {
  auto out = marker(0x50, text.size());
  out.append(text);
  return add(std::move(out));
}

BinaryPlistWriter::Ref BinaryPlistWriter::integer(std::int64_t value) {
  std::string out = "\x13";
  append_be(out, static_cast<std::uint64_t>(value), 8);
  return add(std::move(out));
}

BinaryPlistWriter::Ref BinaryPlistWriter::wide_integer(std::uint64_t value) {
  std::string out = "\x14";
  // The zero upper half keeps a value of 2^63 or more from being read as negative.
  append_be(out, 0, 8);
  append_be(out, value, 8);
  return add(std::move(out));
}

BinaryPlistWriter::Ref BinaryPlistWriter::boolean(bool value) { return add(value ? "\x09" : "\x08"); }

BinaryPlistWriter::Ref BinaryPlistWriter::uid(std::uint32_t value) {
  std::string out = "\x83";
  append_be(out, value, 4);
  return add(std::move(out));
}

BinaryPlistWriter::Ref BinaryPlistWriter::data(ByteView bytes) {
  auto out = marker(0x40, bytes.size());
  out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return add(std::move(out));
}

BinaryPlistWriter::Ref BinaryPlistWriter::array(const std::vector<Ref>& items) {
  auto out = marker(0xA0, items.size());
  // Four bytes for each reference, as `finish` declares in the trailer; the two must change
  // together.
  for (const Ref item : items) append_be(out, item, 4);
  return add(std::move(out));
}

BinaryPlistWriter::Ref BinaryPlistWriter::dict(const std::vector<std::pair<Ref, Ref>>& members) {
  auto out = marker(0xD0, members.size());
  // Keys come first, then values: pairs (0, 1) and (2, 3) are stored as 0, 2, 1, 3.
  for (const auto& member : members) append_be(out, member.first, 4);
  for (const auto& member : members) append_be(out, member.second, 4);
  return add(std::move(out));
}

std::string BinaryPlistWriter::finish(Ref top) const {
  std::string out = "bplist00";
  std::vector<std::uint64_t> offsets;
  offsets.reserve(objects_.size());
  for (const auto& object : objects_) {
    offsets.push_back(out.size());
    out += object;
  }
  const std::uint64_t table = out.size();
  for (const auto offset : offsets) append_be(out, offset, 8);
  // Padding that brings the trailer to its fixed 32 bytes. With a single boolean, the object lies
  // at 8, the table at 9 and the trailer at 17, 49 bytes in all.
  out.append(6, '\0');
  out.push_back('\x08');  // offset size
  out.push_back('\x04');  // reference size
  append_be(out, objects_.size(), 8);
  append_be(out, top, 8);
  append_be(out, table, 8);
  return out;
}

}  // namespace velmora::testing
