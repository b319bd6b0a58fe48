#pragma once
// Absolute URLs among the application's own local pages.
#include <string>
#include <string_view>

namespace velmora::offline {

/// Resolves `reference` ("offline-stories.html?playerError=1") against the root of the
/// local pages' origin by standard reference resolution. Callers pass fixed texts; one that
/// cannot be resolved is a programming error and aborts with "local url".
std::string local_url(std::string_view reference);

}  // namespace velmora::offline
