#include "core/src/net/proxy_registry.hpp"

namespace velmora::net {

// Linux keeps no per-user proxy registry; the environment is the only source here.
std::optional<ProxyAddress> registry_proxy() { return std::nullopt; }

}  // namespace velmora::net
