#pragma once
// The story scheme `velmora-story`: the story player's own files, the session document, the
// chapter's resources from the object store, the two ready signals and the reading progress
// of the one open `PlayerSession`.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/src/offline/offline_state.hpp"
#include "app/src/offline/player_session.hpp"
#include "base/error.hpp"
#include "framework/src/core/scheme.hpp"

namespace velmora::offline {

inline constexpr std::string_view kStorySchemeName = "velmora-story";
/// The request header that carries the session token on the "POST" routes.
inline constexpr std::string_view kSessionHeader = "X-Velmora-Session";
/// The largest reading position stored.
inline constexpr std::uint64_t kMaxProgress = 1000000;

/// Answers one story request from the open session; never fails: every error is the empty
/// "text/plain" 404 (a bad byte range alone gets 416). Runs on the blocking pool.
///
/// Routes: "GET offline/session.json" (the session document); "POST offline/ready",
/// "offline/detail-ready" and "offline/progress" (token header required); every other "GET"
/// and "HEAD" looks the path (with "?query" first, then alone) up in the chapter's resources,
/// then serves "index.html" only with the query "session=<token>", then the player's files.
framework::SchemeResponse serve_story_request(OfflineState& state, const framework::SchemeRequest& request);

/// "offline/ready": promotes the pending player when it is the session's (previous := active,
/// active := pending, pending := none), saves, prunes the player folders; then sets the ready
/// flag. A failed save puts the three slots back, leaves the flag unset and returns its text.
Result<void> confirm_player_ready(OfflineState& state, const PlayerSession& session);

/// "progress/<sha256 of server/releaseId/episode>.json" in the offline root.
std::filesystem::path progress_file_path(const OfflineState& state, const PlayerSession& session);

/// The session document: compact, keys "server", "releaseId", "episode", "title", "locale",
/// "returnUrl", "progress", "chapterTitle", "chapter", "token", "theme", "portableStory".
std::string session_document(const OfflineState& state, const PlayerSession& session);

/// The content type of a player file by its extension ("js" and "mjs" as JavaScript, ...);
/// "application/octet-stream" for any other or none.
std::string_view player_content_type(std::string_view file_name) noexcept;

/// The scheme handler to register.
framework::SchemeHandler story_scheme_handler(std::shared_ptr<OfflineState> state);

}  // namespace velmora::offline
