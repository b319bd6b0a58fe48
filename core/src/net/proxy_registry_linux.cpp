#include "core/src/net/proxy_registry.hpp"

#include <gio/gio.h>

#include <chrono>
#include <string_view>

#include "core/src/net/proxy_lookup.hpp"

namespace velmora::net {
namespace {

// The system's proxy is one for every connection, and a bypass list has no effect on any, so
// the resolver is asked about an ordinary outside https address: a proxy auto-config script
// treats it as it treats the product site, and no list of local hosts names it.
constexpr const char* kLookupUri = "https://example.com/";

// Settings answer within microseconds; only an auto-config script takes longer than this.
constexpr std::chrono::milliseconds kLookupLimit{2000};

// The resolver's answer is a list of proxy URIs in the order to try them. SOCKS entries are
// passed over, as SOCKS values of the environment are; the first other entry decides:
// "direct://" is no proxy, anything else goes through `parse_proxy_value` (so an https://
// proxy, which that does not read, is no proxy either).
std::optional<ProxyAddress> resolver_proxy() {
  GProxyResolver* resolver = g_proxy_resolver_get_default();  // GIO's own, not ours to free
  GError* error = nullptr;
  gchar** uris = g_proxy_resolver_lookup(resolver, kLookupUri, nullptr, &error);
  if (uris == nullptr) {
    g_clear_error(&error);
    return std::nullopt;
  }
  std::optional<ProxyAddress> answer;
  for (gchar** uri = uris; *uri != nullptr; ++uri) {
    const std::string_view value(*uri);
    if (value.starts_with("socks")) continue;
    if (value != "direct://") answer = parse_proxy_value(value);
    break;
  }
  g_strfreev(uris);
  return answer;
}

}  // namespace

// The desktop's proxy settings, read through GIO's default proxy resolver: GNOME's settings
// on a GNOME desktop, libproxy's sources (the environment, other desktops' settings)
// elsewhere.
std::optional<ProxyAddress> registry_proxy() {
  static const ProxyLookup lookup(resolver_proxy, kLookupLimit);
  return lookup();
}

}  // namespace velmora::net
