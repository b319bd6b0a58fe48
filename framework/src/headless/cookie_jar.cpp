/*
 * Keeps cookies in a flat vector and filters them on each read, so an expired cookie stays stored
 * but unreported until it is replaced or removed. Writes find a cookie by its slot, and add and
 * remove share that test, so the vector never holds two cookies of one slot. Reads check expiry,
 * domain, path and Secure in turn and hand back copies. A lifetime becomes a fixed time on the
 * given clock when the cookie is added, so moving that clock ages the cookies.
 */
#include "framework/src/headless/cookie_jar.hpp"

#include <algorithm>
#include <boost/asio/ip/address.hpp>

#include "base/text.hpp"
#include "base/url.hpp"

namespace velmora::framework {
namespace {

// As the engine's store keys them: a host-only cookie and a Domain cookie of the same name,
// domain and path are two cookies.
bool same_slot(const Cookie& a, const Cookie& b) {
  return a.name == b.name && a.host_only == b.host_only && ascii_lower(a.domain) == ascii_lower(b.domain) &&
         a.path == b.path;
}

bool is_ip_address(std::string_view host) {
  boost::system::error_code error;
  std::string bare(host);
  // Strips the brackets of an IPv6 host, so "[::1]" becomes "::1", the form make_address parses.
  if (bare.size() > 2 && bare.front() == '[') bare = bare.substr(1, bare.size() - 2);
  (void)boost::asio::ip::make_address(bare, error);
  return !error;
}

}  // namespace

bool cookie_domain_matches(std::string_view host, const Cookie& cookie) {
  std::string domain = ascii_lower(cookie.domain);
  std::string canonical = ascii_lower(host);
  if (canonical == domain) return true;
  if (cookie.host_only) return false;
  // The character before the suffix must be a dot: for domain "example.com", "app.example.com" has
  // one at index 15 - 11 - 1 = 3, while "badexample.com" has "d" at index 2. An IP address matches
  // only as a whole, since its parts are not subdomains.
  return canonical.size() > domain.size() && canonical.ends_with(domain) &&
         canonical[canonical.size() - domain.size() - 1] == '.' && !is_ip_address(canonical);
}

bool cookie_path_matches(std::string_view request_path, std::string_view cookie_path) {
  if (request_path.empty()) request_path = "/";
  if (request_path == cookie_path) return true;
  if (!request_path.starts_with(cookie_path)) return false;
  // The index is in range: the prefix test passed and an equal path has already returned. "/docs"
  // matches "/docs/a" but not "/docsearch".
  return cookie_path.ends_with('/') || request_path[cookie_path.size()] == '/';
}

bool FakeCookieJar::expired(const Cookie& cookie) const {
  return cookie.expires && *cookie.expires <= clock_.wall_now();
}

Result<void> FakeCookieJar::add(const Cookie& cookie) {
  if (fail_writes) return fail("cookie_write");
  if (cookie.domain.empty()) return fail("cookie_domain");
  Cookie stored = cookie;
  if (stored.max_age) {
    if (*stored.max_age <= 0) return remove(cookie);
    stored.expires = clock_.wall_now() + std::chrono::seconds(*stored.max_age);
    stored.max_age.reset();
  } else {
    // Only max_age gives a lifetime here: an incoming expires is dropped, and the cookie stays
    // until it is removed.
    stored.expires.reset();
  }
  for (auto& existing : cookies_) {
    if (same_slot(existing.cookie, stored)) {
      existing.cookie = std::move(stored);
      return {};
    }
  }
  cookies_.push_back({std::move(stored), next_++});
  return {};
}

Result<void> FakeCookieJar::remove(const Cookie& cookie) {
  if (fail_writes) return fail("cookie_write");
  std::erase_if(cookies_, [&](const Stored& existing) { return same_slot(existing.cookie, cookie); });
  return {};
}

Result<std::vector<Cookie>> FakeCookieJar::cookies_for(std::string_view url) const {
  if (fail_reads) return fail("cookie_read");
  auto parsed = parse_url(url);
  if (!parsed) return fail(parsed.error());
  std::string scheme = ascii_lower(parsed->scheme());
  std::string host = ascii_lower(parsed->encoded_host());
  std::string path(std::string_view(parsed->encoded_path()));
  bool secure_channel = scheme == "https" || scheme == "wss";

  // Pointers into cookies_ hold because nothing below changes the vector; sorting them avoids
  // moving whole cookies.
  std::vector<const Stored*> matched;
  for (const auto& stored : cookies_) {
    const Cookie& cookie = stored.cookie;
    if (expired(cookie) || !cookie_domain_matches(host, cookie) || !cookie_path_matches(path, cookie.path)) continue;
    if (cookie.secure && !secure_channel) continue;
    matched.push_back(&stored);
  }
  std::stable_sort(matched.begin(), matched.end(), [](const Stored* a, const Stored* b) {
    if (a->cookie.path.size() != b->cookie.path.size()) return a->cookie.path.size() > b->cookie.path.size();
    return a->created < b->created;
  });
  std::vector<Cookie> out;
  for (const Stored* stored : matched) out.push_back(stored->cookie);
  return out;
}

std::vector<Cookie> FakeCookieJar::all() const {
  std::vector<Cookie> out;
  for (const auto& stored : cookies_) {
    if (!expired(stored.cookie)) out.push_back(stored.cookie);
  }
  return out;
}

}  // namespace velmora::framework
