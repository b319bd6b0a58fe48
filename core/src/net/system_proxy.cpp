#include "core/src/net/system_proxy.hpp"

#include <cstdlib>

#include "base/utf8.hpp"
#include "core/src/net/authority.hpp"
#include "core/src/net/proxy_registry.hpp"

namespace velmora::net {

std::optional<ProxyAddress> parse_proxy_value(std::string_view value) {
  std::string_view text = trim_white_space(value);
  if (text.size() >= 7 && text.substr(0, 7) == "http://") text.remove_prefix(7);
  text = text.substr(0, text.find('/'));
  if (auto at = text.rfind('@'); at != std::string_view::npos) text.remove_prefix(at + 1);
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = strip_brackets(text.substr(0, colon));
  auto port = parse_port(text.substr(colon + 1));
  if (!port) return std::nullopt;
  return ProxyAddress{std::string(host), *port};
}

std::optional<ProxyAddress> system_proxy() {
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    const char* raw = std::getenv(name);
    if (raw == nullptr) continue;
    std::string_view value(raw);
    if (!is_valid_utf8(value)) continue;
    if (value.size() >= 5 && value.substr(0, 5) == "socks") continue;
    if (auto address = parse_proxy_value(value)) return address;
  }
  return registry_proxy();
}

}  // namespace velmora::net
