// The protocol-buffer wire reader, fed bytes.
#include <gtest/gtest.h>

#include <vector>

#include "core/src/saves/proto_wire.hpp"

namespace velmora {
namespace {

struct WireRow {
  const char* label;
  Bytes input;
  std::optional<std::string> error;  // none: one field is read
  std::uint64_t number = 0;
  WireType type = WireType::varint;
  std::uint64_t varint = 0;
  Bytes bytes = {};
};

TEST(ReadProtoField, OneFieldPerRow) {
  const WireRow rows[] = {
      {"varint", {0x08, 0x96, 0x01}, std::nullopt, 1, WireType::varint, 150},
      {"varint of 64 bits", {0x10, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, std::nullopt, 2,
       WireType::varint, 0xffffffffffffffffULL},
      {"fixed64 skipped", {0x19, 1, 2, 3, 4, 5, 6, 7, 8}, std::nullopt, 3, WireType::fixed64, 0},
      {"bytes", {0x22, 0x03, 'a', 'b', 'c'}, std::nullopt, 4, WireType::bytes, 0, {'a', 'b', 'c'}},
      {"empty bytes", {0x22, 0x00}, std::nullopt, 4, WireType::bytes, 0, {}},
      {"fixed32 skipped", {0x2d, 1, 2, 3, 4}, std::nullopt, 5, WireType::fixed32, 0},
      {"large field number", {0xf8, 0xff, 0xff, 0xff, 0x0f, 0x00}, std::nullopt, 0x1fffffffULL, WireType::varint, 0},
      {"field 0", {0x00, 0x01}, "field"},
      {"field 0 of bytes", {0x02, 0x00}, "field"},
      {"wire type 3", {0x0b}, "wire_type"},
      {"wire type 4", {0x0c}, "wire_type"},
      {"wire type 6", {0x0e, 0x00}, "wire_type"},
      {"wire type 7", {0x0f, 0x00}, "wire_type"},
      {"key cut", {0x80}, "truncated"},
      {"varint cut", {0x08, 0x96}, "truncated"},
      {"varint missing", {0x08}, "truncated"},
      {"fixed64 cut", {0x09, 1, 2, 3, 4, 5, 6, 7}, "truncated"},
      {"fixed32 cut", {0x0d, 1, 2, 3}, "truncated"},
      {"length past the end", {0x0a, 0x04, 'a', 'b', 'c'}, "truncated"},
      {"length cut", {0x0a, 0x80}, "truncated"},
      {"huge length", {0x0a, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}, "truncated"},
      {"varint of 65 bits", {0x08, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02}, "varint"},
      {"varint of 11 bytes", {0x08, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, "varint"},
      {"key longer than 64 bits", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}, "varint"},
  };
  for (const WireRow& row : rows) {
    SCOPED_TRACE(row.label);
    std::size_t position = 0;
    auto field = read_proto_field(row.input, position);
    if (row.error) {
      ASSERT_FALSE(field.has_value());
      EXPECT_EQ(field.error(), *row.error);
      EXPECT_EQ(position, 0u);
      continue;
    }
    ASSERT_TRUE(field.has_value()) << field.error();
    ASSERT_TRUE(field->has_value());
    EXPECT_EQ((*field)->number, row.number);
    EXPECT_EQ((*field)->type, row.type);
    EXPECT_EQ((*field)->varint, row.varint);
    EXPECT_EQ(Bytes((*field)->bytes.begin(), (*field)->bytes.end()), row.bytes);
    EXPECT_EQ(position, row.input.size());
  }
}

TEST(ReadProtoField, WalksAMessageAndPointsIntoIt) {
  const Bytes message{0x08, 0x01, 0x12, 0x02, 0x08, 0x07, 0x1d, 0, 0, 0, 0, 0x20, 0x05};
  std::size_t position = 0;
  std::vector<std::uint64_t> numbers;
  while (true) {
    auto field = read_proto_field(message, position);
    ASSERT_TRUE(field.has_value()) << field.error();
    if (!*field) break;
    numbers.push_back((*field)->number);
    if ((*field)->type == WireType::bytes) {
      EXPECT_EQ((*field)->bytes.data(), message.data() + 4);  // a slice, not a copy
      std::size_t inner = 0;
      auto nested = read_proto_field((*field)->bytes, inner);
      ASSERT_TRUE(nested.has_value() && nested->has_value());
      EXPECT_EQ((*nested)->varint, 7u);
    }
  }
  EXPECT_EQ(numbers, (std::vector<std::uint64_t>{1, 2, 3, 4}));
  // At the end the reader keeps giving the end.
  auto again = read_proto_field(message, position);
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->has_value());
}

// Every cut of a valid message either reads whole fields or fails "truncated"; never more.
TEST(ReadProtoField, EveryCutOfAMessageIsTruncatedOrWhole) {
  const Bytes message{0x08, 0x96, 0x01, 0x12, 0x03, 'x', 'y', 'z', 0x19, 1, 2, 3, 4, 5, 6, 7, 8, 0x25, 1, 2, 3, 4};
  const std::size_t ends[] = {3, 8, 17, 22};  // where each field ends
  for (std::size_t cut = 0; cut <= message.size(); ++cut) {
    SCOPED_TRACE(cut);
    ByteView prefix(message.data(), cut);
    std::size_t position = 0;
    std::size_t fields = 0;
    while (true) {
      auto field = read_proto_field(prefix, position);
      if (!field) {
        EXPECT_EQ(field.error(), "truncated");
        break;
      }
      if (!*field) break;
      ++fields;
    }
    std::size_t whole = 0;
    for (std::size_t end : ends) whole += end <= cut ? 1 : 0;
    EXPECT_EQ(fields, whole);
  }
}

}  // namespace
}  // namespace velmora
