#include "app/src/bridge/dispatch_table.hpp"

namespace velmora::bridge {

void add_site_link_methods(MethodTable&) {}

}  // namespace velmora::bridge
