#pragma once
// Z85 (ZeroMQ RFC 32) text form of bytes: each group of four bytes, read as a big-endian
// 32-bit number, becomes five base-85 digits.
#include <string>
#include <string_view>

#include "base/crypto.hpp"
#include "base/error.hpp"

namespace velmora::framework {

/// Error "z85_length" when the byte count is not a multiple of 4.
Result<std::string> z85_encode(ByteView bytes);
/// Errors "z85_length" (length not a multiple of 5), "z85_char" (a character outside the
/// alphabet), "z85_range" (a group above 2^32 - 1).
Result<Bytes> z85_decode(std::string_view text);

}  // namespace velmora::framework
