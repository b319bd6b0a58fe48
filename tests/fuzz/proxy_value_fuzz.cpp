// A proxy value as the environment or the desktop settings give it ("HTTPS_PROXY").
#include <cstddef>
#include <cstdint>

#include "core/src/net/system_proxy.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = velmora::fuzz::as_text(data, size);
  const auto proxy = velmora::net::parse_proxy_value(value);
  if (proxy) {
    check(proxy->host.size() < value.size());
    check(!proxy->host.starts_with('[') && !proxy->host.ends_with(']'));
  }
  return 0;
}
