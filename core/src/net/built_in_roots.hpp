#pragma once
// The built-in trust anchors: PEM texts of the Mozilla root set, compiled into the program
// by a build step (see core/CMakeLists.txt) from /usr/share/ca-certificates/mozilla.
#include <span>
#include <string_view>

namespace velmora::net {

std::span<const std::string_view> built_in_roots();

}  // namespace velmora::net
