#include "app/src/bridge/dispatch_table.hpp"

namespace velmora::bridge {

void add_offline_methods(MethodTable&) {}

}  // namespace velmora::bridge
