// Base64 in the standard and URL-safe alphabets (RFC 4648). Written here rather than taken
// from OpenSSL because its codec knows only the standard alphabet and accepts white space
// and missing padding, where the formats we read require an exact encoding.
#include "base/crypto.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace velmora {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::uint8_t kInvalid = 0xff;

constexpr std::array<std::uint8_t, 256> reverse(std::string_view alphabet) {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr auto kStandardReverse = reverse(kStandard);
constexpr auto kUrlSafeReverse = reverse(kUrlSafe);

std::string encode(ByteView data, std::string_view alphabet, bool pad) {
  std::string text;
  text.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t n = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    text.push_back(alphabet[(n >> 18) & 63]);
    text.push_back(alphabet[(n >> 12) & 63]);
    text.push_back(alphabet[(n >> 6) & 63]);
    text.push_back(alphabet[n & 63]);
  }
  const std::size_t rest = data.size() - i;
  if (rest > 0) {
    const std::uint32_t n = (data[i] << 16) | (rest == 2 ? data[i + 1] << 8 : 0);
    text.push_back(alphabet[(n >> 18) & 63]);
    text.push_back(alphabet[(n >> 12) & 63]);
    if (rest == 2) text.push_back(alphabet[(n >> 6) & 63]);
    if (pad) text.append(rest == 2 ? "=" : "==");
  }
  return text;
}

/// Decodes `text` whose padding (if any) has been checked and removed.
Result<Bytes> decode_unpadded(std::string_view text, const std::array<std::uint8_t, 256>& table) {
  if (text.size() % 4 == 1) return fail("base64");
  Bytes out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const std::uint8_t value = table[static_cast<unsigned char>(c)];
    if (value == kInvalid) return fail("base64");
    bits = (bits << 6) | value;
    if (++count == 4) {
      out.push_back(static_cast<std::uint8_t>(bits >> 16));
      out.push_back(static_cast<std::uint8_t>(bits >> 8));
      out.push_back(static_cast<std::uint8_t>(bits));
      bits = 0;
      count = 0;
    }
  }
  // The bits below the last whole byte must be zero: otherwise several texts would decode
  // to the same bytes ("Zg==" and "Zh=="), and the encoding would not be exact.
  if (count == 2) {
    if ((bits & 0x0f) != 0) return fail("base64");
    out.push_back(static_cast<std::uint8_t>(bits >> 4));
  } else if (count == 3) {
    if ((bits & 0x03) != 0) return fail("base64");
    out.push_back(static_cast<std::uint8_t>(bits >> 10));
    out.push_back(static_cast<std::uint8_t>(bits >> 2));
  }
  return out;
}

/// Strips the one or two '=' of a padded text, which must fill whole groups of four. A
/// stray '=' elsewhere stays in the body and fails as an invalid character.
std::optional<std::string_view> strip_padding(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  const std::string_view body = text.substr(0, text.size() - pad);
  return body;
}

}  // namespace

std::string base64_encode(ByteView data) { return encode(data, kStandard, true); }

std::string base64_url_encode(ByteView data, bool pad) { return encode(data, kUrlSafe, pad); }

Result<Bytes> base64_decode(std::string_view text) {
  const auto body = strip_padding(text);
  if (!body) return fail("base64");
  return decode_unpadded(*body, kStandardReverse);
}

Result<Bytes> base64_url_decode(std::string_view text) {
  if (!text.empty() && text.back() == '=') {
    const auto body = strip_padding(text);
    if (!body) return fail("base64");
    return decode_unpadded(*body, kUrlSafeReverse);
  }
  return decode_unpadded(text, kUrlSafeReverse);
}

}  // namespace velmora
