#pragma once
// An in-memory cookie store with the matching rules of RFC 6265 section 5.4: host-only or
// domain match, path match, Secure only over https, expired cookies never reported; listed
// longest path first, then oldest first.
#include <chrono>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "framework/src/core/cookie.hpp"

namespace velmora::framework {

class FakeCookieJar {
 public:
  explicit FakeCookieJar(Clock& clock) : clock_(clock) {}

  /// Adds or replaces the cookie of the same name, domain, host-only flag and path (a
  /// replacement keeps its original creation order). `max_age` 0 or less removes it. Error
  /// "cookie_write" with `fail_writes`, "cookie_domain" for an empty domain.
  Result<void> add(const Cookie& cookie);
  /// Removes the cookie of the same name, domain, host-only flag and path; nothing there is
  /// no error.
  Result<void> remove(const Cookie& cookie);
  /// The cookies sent to `url`. Errors "cookie_read" with `fail_reads`, "url".
  [[nodiscard]] Result<std::vector<Cookie>> cookies_for(std::string_view url) const;
  /// Every live cookie, in creation order.
  [[nodiscard]] std::vector<Cookie> all() const;

  bool fail_reads = false;
  bool fail_writes = false;

 private:
  struct Stored {
    Cookie cookie;
    std::uint64_t created;
  };
  [[nodiscard]] bool expired(const Cookie& cookie) const;
  Clock& clock_;
  std::vector<Stored> cookies_;
  std::uint64_t next_ = 0;
};

/// RFC 6265 5.1.3 domain match of a canonical host against a cookie domain.
bool cookie_domain_matches(std::string_view host, const Cookie& cookie);
/// RFC 6265 5.1.4 path match of a request path against a cookie path.
bool cookie_path_matches(std::string_view request_path, std::string_view cookie_path);

}  // namespace velmora::framework
