#pragma once
// The platform's own proxy settings store, consulted after the environment. Each platform
// has its own source file; Linux has no such store.
#include <optional>

#include "core/src/net/system_proxy.hpp"

namespace velmora::net {

std::optional<ProxyAddress> registry_proxy();

}  // namespace velmora::net
