#pragma once
// One cookie of a web view's cookie store, as the framework lists, adds and deletes it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora::framework {

enum class SameSite { unset, none, lax, strict };

struct Cookie {
  std::string name;
  std::string value;
  /// The host or domain without a leading dot ("example.com").
  std::string domain;
  std::string path = "/";
  /// True: sent only to `domain` itself. False: also to its sub-domains (a Domain attribute).
  bool host_only = false;
  bool secure = false;
  bool http_only = false;
  SameSite same_site = SameSite::unset;
  /// On add: lifetime in seconds from now; none makes a session cookie; 0 or less removes it.
  /// On list: not filled (see `expires`).
  std::optional<std::int64_t> max_age;
  /// On list: when the cookie expires; none for a session cookie. Ignored on add.
  std::optional<std::chrono::system_clock::time_point> expires;

  friend bool operator==(const Cookie&, const Cookie&) = default;
};

}  // namespace velmora::framework
