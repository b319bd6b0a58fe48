#pragma once
// The platform's own proxy settings, consulted after the environment. Each platform has its
// own source file: on Linux they are the desktop's, read through GIO's proxy resolver.
#include <optional>

#include "core/src/net/system_proxy.hpp"

namespace velmora::net {

/// The settings' HTTPS proxy, read afresh; none for no proxy or any failure. Waits at most
/// about two seconds for the platform to answer. Any thread.
std::optional<ProxyAddress> registry_proxy();

}  // namespace velmora::net
