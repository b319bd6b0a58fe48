#include "base/web_host.hpp"

#include <algorithm>
#include <array>
#include <boost/url/ipv6_address.hpp>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/text.hpp"
#include "base/url.hpp"
#include "base/utf8.hpp"

namespace velmora {

namespace {

// Code points a domain may not hold once decoded: the forbidden host code points, the C0
// controls, "%" and DEL.
bool is_forbidden_domain_byte(unsigned char c) noexcept {
  constexpr std::string_view kForbidden = "#%/:<>?@[\\]^|";
  return c <= 0x20 || c == 0x7F || kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

// One part of an IPv4 address: decimal, "0x" hexadecimal or "0" octal; "0x" alone is 0.
// Values beyond 32 bits are capped just above, which every caller refuses.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    radix = 16;
  } else if (text.size() >= 2 && text[0] == '0') {
    text.remove_prefix(1);
    radix = 8;
  }
  constexpr std::uint64_t kCap = std::uint64_t{1} << 33;
  std::uint64_t value = 0;
  for (const char c : text) {
    const int digit = hex_digit_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    value = std::min(value * radix + static_cast<unsigned>(digit), kCap);
  }
  return value;
}

// The standard's "ends in a number" test: the last label (a trailing dot aside) is all
// digits or a valid IPv4 number, so the whole host must be read as an IPv4 address.
bool ends_in_number(std::string_view domain) {
  auto parts = split_text(domain, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  return is_ascii_digits(last) || parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view domain) {
  auto parts = split_text(domain, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("url");
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return fail("url");
    numbers.push_back(*number);
  }
  const std::uint64_t last = numbers.back();
  numbers.pop_back();
  for (const auto number : numbers) {
    if (number > 255) return fail("url");
  }
  if (last >= (std::uint64_t{1} << (8 * (4 - numbers.size())))) return fail("url");
  std::uint64_t address = last;
  for (std::size_t i = 0; i < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

// Boost.URL reads the RFC 3986 IPv6 grammar, which accepts the same addresses as the
// standard's IPv6 parser; the serialisation is the standard's (no embedded IPv4 form).
Result<std::string> parse_ipv6(std::string_view inner) {
  const auto parsed = boost::urls::parse_ipv6_address(inner);
  if (!parsed) return fail("url");
  const auto bytes = parsed->to_bytes();
  std::array<unsigned, 8> pieces{};
  for (std::size_t i = 0; i < 8; ++i) pieces[i] = (unsigned{bytes[2 * i]} << 8) | bytes[2 * i + 1];
  // The first longest run of two or more zero pieces becomes "::".
  std::size_t compress = 8;
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && pieces[end] == 0) ++end;
    if (end - i > best) {
      best = end - i;
      compress = i;
    }
    i = end;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == compress) {
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (pieces[i] >> shift) & 0xF;
      if (leading && digit == 0 && shift != 0) continue;
      leading = false;
      out += kHex[digit];
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

}  // namespace

Result<std::string> parse_web_host(std::string_view input) {
  if (input.empty()) return fail("url");
  if (input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return fail("url");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  const std::string decoded = percent_decode_lenient(input);
  // Bytes that are not UTF-8 decode to U+FFFD, which no domain may hold.
  if (!is_valid_utf8(decoded)) return fail("url");
  for (const char c : decoded) {
    if (static_cast<unsigned char>(c) >= 0x80) return fail("url_unsupported");
  }
  std::string domain = ascii_lower(decoded);
  for (const auto label : split_text(domain, '.')) {
    if (label.starts_with("xn--")) return fail("url_unsupported");
  }
  for (const char c : domain) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return fail("url");
  }
  if (ends_in_number(domain)) return parse_ipv4(domain);
  return domain;
}

}  // namespace velmora
