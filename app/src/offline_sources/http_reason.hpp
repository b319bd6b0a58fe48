#pragma once
// Reason phrases of the HTTP status code registry, for error texts that name a status.
#include <string_view>

namespace velmora::offline {

/// The registered reason phrase of `status` ("Partial Content" for 206), or
/// "<unknown status code>" for a code the registry does not name.
std::string_view http_reason_phrase(long status) noexcept;

}  // namespace velmora::offline
