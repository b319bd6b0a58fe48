#include "app/src/bridge/dispatch_table.hpp"

namespace velmora::bridge {

void add_sign_in_methods(MethodTable&) {}

}  // namespace velmora::bridge
