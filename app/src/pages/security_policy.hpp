#pragma once
// The content security policy of the local pages: the configured policy of the application
// and the per-page policy that adds the script hashes.
#include <span>
#include <string>
#include <string_view>

namespace velmora::pages {

/// The configured policy as one line, with the two site origins in the given order:
/// "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost <o1> <o2>; img-src 'self'
/// data: velmora-cover: http://velmora-cover.localhost <o1> <o2>; style-src 'self'
/// 'unsafe-inline'". It has no script-src, so scripts fall under default-src.
std::string configured_security_policy(std::span<const std::string_view> origins);

/// The policy of one HTML page: `configured` with a script-src holding 'self' and then
/// `hashes` (created when missing, 'self' added when missing). Other directives stay as
/// configured. With no hashes the configured text comes back re-joined, unchanged in content.
std::string page_security_policy(std::string_view configured,
                                 std::span<const std::string_view> hashes);

}  // namespace velmora::pages
