// Request heads that reach the local proxy: finding the end of a head, and reading a CONNECT
// target or an absolute-form "http://" request from it, as the proxy does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "core/src/net/authority.hpp"
#include "core/src/net/proxy_head.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;
using namespace velmora::net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto buffered = velmora::fuzz::as_text(data, size);
  const HeadScan scan = scan_request_head(buffered);
  if (const auto* length = std::get_if<std::size_t>(&scan)) {
    check(*length >= 4 && *length <= buffered.size() && buffered.substr(*length - 4, 4) == "\r\n\r\n");
    const ProxyRequest request = parse_proxy_request(buffered.substr(0, *length));
    if (const auto* forward = std::get_if<ForwardRequest>(&request)) check(!forward->head.empty());
    if (const auto* tunnel = std::get_if<ConnectRequest>(&request)) {
      const std::string hosts[] = {"example.com"};
      (void)matches_product_host(tunnel->host, hosts);
    }
  } else if (std::holds_alternative<HeadTooLong>(scan)) {
    check(buffered.size() > kMaxRequestHead);
  }
  // The authority readers on their own, with the input as the authority.
  const Authority authority = split_authority(buffered, 443);
  (void)authority;
  (void)strip_brackets(buffered);
  (void)parse_port(buffered);
  return 0;
}
