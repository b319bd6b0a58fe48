#include "core/src/net/proxy_head.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "core/src/net/authority.hpp"

namespace velmora::net {
namespace {

bool is_connect(std::string_view method) { return method.size() == 7 && ascii_lower(method) == "connect"; }

}  // namespace

HeadScan scan_request_head(std::string_view buffered) noexcept {
  // A head may end at byte kMaxRequestHead + 1 at the latest: the limit is tested only after
  // the end test of each byte.
  std::string_view window = buffered.substr(0, kMaxRequestHead + 1);
  if (auto end = window.find("\r\n\r\n"); end != std::string_view::npos) return end + 4;
  if (buffered.size() > kMaxRequestHead) return HeadTooLong{};
  return HeadNeedsMore{};
}

ProxyRequest parse_proxy_request(std::string_view head_bytes) {
  std::string head = utf8_lossy(head_bytes);
  auto words = split_white_space(head);
  if (words.empty()) return std::monostate{};
  std::string_view method = words[0];
  std::string_view target = words.size() > 1 ? words[1] : std::string_view();
  if (is_connect(method)) {
    Authority authority = split_authority(target, 443);
    if (!authority.port_given) return ConnectRequest{std::string(target), 443};
    return ConnectRequest{std::string(strip_brackets(authority.host)), authority.port};
  }
  if (target.size() >= 7 && target.starts_with("http://")) {
    std::string_view rest = target.substr(7);
    auto slash = rest.find('/');
    std::string_view authority_text = rest.substr(0, slash);
    std::string path = slash == std::string_view::npos ? std::string("/") : std::string(rest.substr(slash));
    Authority authority = split_authority(authority_text, 80);
    std::string rewritten = head;
    // `target` points into `head`, so the first occurrence is at least this early.
    rewritten.replace(rewritten.find(target), target.size(), path);
    return ForwardRequest{std::move(authority.host), authority.port, std::move(rewritten)};
  }
  return std::monostate{};
}

bool matches_product_host(std::string_view host, std::span<const std::string> product_hosts) noexcept {
  for (const auto& product : product_hosts) {
    if (host == product) return true;
    if (host.size() > product.size() && host.ends_with(product) && host[host.size() - product.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

}  // namespace velmora::net
