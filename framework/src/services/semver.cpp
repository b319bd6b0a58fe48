/*
 * Reads version text into numbers and identifier lists, and orders the results. Parsing peels the
 * text from its right end, build part first, then pre-release, until three dotted numbers must
 * remain. The comparison relies on what parsing has enforced, above all that numeric pre-release
 * identifiers have no leading zeros, so a Version filled in by hand must keep to that too.
 */
#include "framework/src/services/semver.hpp"

#include "base/text.hpp"

namespace velmora::framework {
namespace {

bool numeric_identifier(std::string_view text) {
  return is_ascii_digits(text) && !text.empty() && (text.size() == 1 || text.front() != '0');
}

bool valid_identifier(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Empty pieces are kept, and empty text yields one empty piece. So "1..2" gives "1", "" and "2",
// and the identifier checks then reject a doubled or trailing dot.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  Version version;
  // The build part is cut first because it may hold a dash: in "1.0.0+a-b", cutting at the dash
  // first would take "b" for a pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split(text.substr(plus + 1), '.')) {
      if (!valid_identifier(part)) return fail("invalid_version");
    }
    version.build = std::string(text.substr(plus + 1));
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      if (!valid_identifier(part) || (is_ascii_digits(part) && !numeric_identifier(part))) return fail("invalid_version");
      version.pre.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return fail("invalid_version");
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    if (!numeric_identifier(core[i])) return fail("invalid_version");
    auto value = parse_u64(core[i]);
    if (!value) return fail("invalid_version");
    *fields[i] = *value;
  }
  return version;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above every pre-release of it.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const auto& x = a.pre[i];
    const auto& y = b.pre[i];
    bool xn = is_ascii_digits(x);
    bool yn = is_ascii_digits(y);
    if (xn && yn) {
      // Comparing lengths first orders numbers of any size without converting them: 9 against 10
      // is length 1 against 2, so 9 is lower.
      if (auto c = x.size() <=> y.size(); c != 0) return c;  // no leading zeros: longer is larger
      if (auto c = x <=> y; c != 0) return c;
    } else if (xn != yn) {
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x <=> y; c != 0) {
      return c;
    }
  }
  // The shared identifiers are all equal here, so the shorter list ranks lower: alpha comes before
  // alpha.1.
  return a.pre.size() <=> b.pre.size();
}

}  // namespace velmora::framework
