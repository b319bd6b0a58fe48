#pragma once
// Builds protocol-buffer messages for the game-reply fixtures, field by field.
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::game::testing {

class ProtoMessage {
 public:
  ProtoMessage& varint(std::uint64_t field, std::uint64_t value) {
    key(field, 0);
    put_varint(value);
    return *this;
  }
  ProtoMessage& bytes(std::uint64_t field, std::string_view value) {
    key(field, 2);
    put_varint(value.size());
    text_ += value;
    return *this;
  }
  ProtoMessage& message(std::uint64_t field, const ProtoMessage& value) { return bytes(field, value.text()); }
  ProtoMessage& fixed32(std::uint64_t field) {
    key(field, 5);
    text_.append(4, '\0');
    return *this;
  }
  /// Raw bytes appended as they are (malformed wire data).
  ProtoMessage& raw(std::string_view value) {
    text_ += value;
    return *this;
  }
  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  void key(std::uint64_t field, unsigned type) { put_varint((field << 3) | type); }
  void put_varint(std::uint64_t value) {
    while (value >= 0x80) {
      text_ += static_cast<char>((value & 0x7f) | 0x80);
      value >>= 7;
    }
    text_ += static_cast<char>(value);
  }
  std::string text_;
};

}  // namespace velmora::game::testing
