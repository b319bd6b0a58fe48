/*
 * Turns cover requests into file answers. The URL path is reduced to a digest, the digest is
 * looked up in the library's chapters, and the media type recorded there is sent with the object
 * file of that name. The handler holds a shared pointer to the state, so the state lives at least
 * as long as the handler.
 */
#include "app/src/offline/cover_scheme.hpp"

#include <optional>

#include "app/src/offline/file_response.hpp"
#include "app/src/offline/scheme_path.hpp"
#include "base/crypto.hpp"

namespace velmora::offline {

bool is_cover_image_type(std::string_view media_type) noexcept {
  const std::string_view essence = media_type.substr(0, media_type.find(';'));
  return essence == "image/png" || essence == "image/jpeg" || essence == "image/webp";
}

std::string cover_object_url(std::string_view digest) {
  return framework::scheme_base_url(kCoverSchemeName) + std::string(digest);
}

framework::SchemeResponse serve_cover_request(OfflineState& state, const framework::SchemeRequest& request) {
  std::string_view digest = request_target(request.uri).path;
  // A path that is empty or all slashes finds npos; clamping it to the size leaves an empty
  // digest, which the next test refuses.
  digest.remove_prefix(std::min(digest.find_first_not_of('/'), digest.size()));
  if (!is_sha256_hex(digest)) return not_found_response();
  if (request.method != "GET" && request.method != "HEAD") return not_found_response();

  // Holds a copy, because `found` must not be used once the lock is released.
  std::optional<std::string> media_type;
  {
    auto library = state.library.lock();
    for (const auto& [key, chapter] : library->chapters) {
      const auto found = chapter.objects.find(digest);
      // A chapter that lists the digest with another type does not end the search; a later one may
      // list it as an image.
      if (found != chapter.objects.end() && is_cover_image_type(found->second.media_type)) {
        media_type = found->second.media_type;
        break;
      }
    }
  }
  if (!media_type) return not_found_response();
  auto response = send_file_response(request, state.root / "objects" / std::string(digest), *media_type);
  return response ? std::move(*response) : not_found_response();
}

framework::SchemeHandler cover_scheme_handler(std::shared_ptr<OfflineState> state) {
  return [state = std::move(state)](framework::SchemeRequest request, framework::SchemeResponder responder) {
    responder.respond(serve_cover_request(*state, request));
  };
}

}  // namespace velmora::offline
