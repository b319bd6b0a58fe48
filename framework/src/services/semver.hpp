#pragma once
// Semantic versions ("0.4.3", "1.0.0-beta.2+build.5") and their precedence.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace velmora::framework {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers
  std::string build;             // ignored by comparison
};

/// Strict semantic version; an optional leading "v" is accepted. Error "invalid_version".
Result<Version> parse_version(std::string_view text);

/// Precedence: numbers, then pre-release (a release ranks above its pre-releases; numeric
/// identifiers compare as numbers and below alphanumeric ones). Build metadata is ignored.
std::strong_ordering compare_versions(const Version& a, const Version& b);

}  // namespace velmora::framework
