#pragma once
// The cover scheme `velmora-cover`: cover pictures of installed stories, served from the
// object store by digest ("<scheme base>/<64 lowercase hex digits>").
#include <memory>
#include <string>
#include <string_view>

#include "app/src/offline/offline_state.hpp"
#include "framework/src/core/scheme.hpp"

namespace velmora::offline {

inline constexpr std::string_view kCoverSchemeName = "velmora-cover";

/// True when the media type before any ";" is exactly "image/png", "image/jpeg" or
/// "image/webp" (no trimming, letter case significant).
bool is_cover_image_type(std::string_view media_type) noexcept;

/// The cover scheme URL of an object digest.
std::string cover_object_url(std::string_view digest);

/// Answers one cover request; never fails. The path (leading "/" removed, not decoded, query
/// ignored) must be 64 lowercase hexadecimal digits, the method "GET" or "HEAD", and some
/// chapter (in key order) must list the digest with a cover image type; the object file is
/// then answered by `send_file_response`. Everything else is the empty 404.
/// Runs on the blocking pool; takes the library lock only to find the media type.
framework::SchemeResponse serve_cover_request(OfflineState& state, const framework::SchemeRequest& request);

/// The scheme handler to register: each request is answered on the thread it arrives on
/// (the framework runs scheme handlers on the blocking pool).
framework::SchemeHandler cover_scheme_handler(std::shared_ptr<OfflineState> state);

}  // namespace velmora::offline
