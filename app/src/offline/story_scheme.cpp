/*
 * Answers the requests of the story page from the one open session. The registered handler hands
 * each request to `serve_story_request`, which runs `route` and swaps any failure for the
 * not-found response, so the error texts used in between never reach the page. `route` sends reads
 * to the chapter's resources first and the player's folder second, and token-checked posts to the
 * ready and progress steps. Progress files and the library's player slots change under the library
 * lock.
 */
#include "app/src/offline/story_scheme.hpp"

#include <optional>
#include <system_error>

#include "app/src/offline/file_response.hpp"
#include "app/src/offline/library_storage.hpp"
#include "app/src/offline/local_url.hpp"
#include "app/src/offline/localized_text.hpp"
#include "app/src/offline/scheme_path.hpp"
#include "app/src/offline/story_source_ids.hpp"
#include "base/crypto.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace velmora::offline {
namespace {

namespace fs = std::filesystem;
using framework::SchemeRequest;
using framework::SchemeResponse;

constexpr std::string_view kSessionPath = "offline/session.json";
constexpr std::string_view kReadyPath = "offline/ready";
constexpr std::string_view kDetailReadyPath = "offline/detail-ready";
constexpr std::string_view kProgressPath = "offline/progress";

// The null test comes first because the later tests read through the pointer. The constant-time
// comparison keeps the response time from telling how much of a wrong token matched.
Result<void> check_token_header(const SchemeRequest& request, const PlayerSession& session) {
  const std::string* token = request.header(kSessionHeader);
  if (token == nullptr || !is_visible_header_text(*token) || !constant_time_equal(*token, session.token)) {
    return fail("player_session");
  }
  return {};
}

// A missing, unreadable or malformed file counts as position 0, so an episode without stored
// progress needs no special case.
std::uint64_t stored_progress(const fs::path& file) {
  auto text = read_file(file);
  if (!text) return 0;
  auto value = parse_json(*text);
  if (!value) return 0;
  return value->if_u64().value_or(0);
}

// The disk is touched only once the body has passed as UTF-8, as a number and against the limit:
// 1000000 is stored, 1000001 ends with "story_progress".
Result<SchemeResponse> store_progress(OfflineState& state, const SchemeRequest& request, const PlayerSession& session) {
  if (!is_valid_utf8(request.body)) return fail("invalid utf-8");
  auto value = parse_u64(request.body);
  if (!value) return fail(std::string(parse_int_error_to_string(value.error())));
  if (*value > kMaxProgress) return fail("story_progress");
  const fs::path file = progress_file_path(state, session);
  if (!file.has_parent_path()) return fail("progress_path");
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error) return fail(io_error_to_string(error));
  {
    // Progress files are written under the library lock, like every other offline file.
    auto library = state.library.lock();
    // The parsed number is written, not the body as sent. A bare number is a complete JSON
    // document, which is what `stored_progress` parses.
    auto written = write_file_atomic(file, std::to_string(*value));
    if (!written) return fail(written.error());
  }
  return plain_response(204, "text/plain", {});
}

// Without a selector the object file is sent whole, typed by the chapter's object table. With one,
// the file is parsed and just that top-level member is sent, always as JSON.
Result<SchemeResponse> serve_resource(const OfflineState& state, const SchemeRequest& request,
                                      const Reference& reference, const Chapter& chapter) {
  // The digest becomes a file name: only a stored-object name may.
  if (!is_sha256_hex(reference.sha256)) return fail("path");
  const fs::path file = state.root / "objects" / reference.sha256;
  if (!reference.selector) {
    const auto object = chapter.objects.find(reference.sha256);
    if (object == chapter.objects.end()) return fail("story_object");
    return send_file_response(request, file, object->second.media_type);
  }
  auto text = read_file(file);
  if (!text) return fail(text.error());
  auto value = parse_json(*text);
  if (!value) return fail(value.error());
  // A root that is not an object ends like a missing member, with "story_selector".
  const Json* member = value->is_object() ? value->find(*reference.selector) : nullptr;
  if (member == nullptr) return fail("story_selector");
  return plain_response(200, "application/json", write_json(*member));
}

// A chapter resource wins over a player file of the same path. `session.chapter` must be set,
// which `route` has checked.
Result<SchemeResponse> serve_lookup(const OfflineState& state, const SchemeRequest& request,
                                    const PlayerSession& session, const std::string& path,
                                    std::optional<std::string_view> query) {
  const Chapter& chapter = *session.chapter;
  const Reference* reference = nullptr;
  if (query) {
    // For "a.json" with the query "v=2" the key "a.json?v=2" is tried first, then plain "a.json".
    const auto found = chapter.resources.find(path + "?" + std::string(*query));
    if (found != chapter.resources.end()) reference = &found->second;
  }
  if (reference == nullptr) {
    const auto found = chapter.resources.find(path);
    if (found != chapter.resources.end()) reference = &found->second;
  }
  if (reference != nullptr) return serve_resource(state, request, *reference, chapter);

  if (path == "index.html") {
    constexpr std::string_view prefix = "session=";
    // A page load cannot set the session header, so the token comes in the query. Everything after
    // "session=" is compared, so a further parameter behind the token makes the request fail.
    if (!query || !query->starts_with(prefix) || !constant_time_equal(query->substr(prefix.size()), session.token)) {
      return fail("player_session");
    }
  }
  if (!is_sha256_hex(session.player.sha256)) return fail("path");
  const fs::path file = state.root / "players" / session.player.sha256 / path;
  // Without a slash `rfind` gives npos, and adding 1 wraps to 0, so the whole path is the name;
  // "js/app.js" gives "app.js".
  return send_file_response(request, file, player_content_type(path.substr(path.rfind('/') + 1)));
}

Result<SchemeResponse> route(OfflineState& state, const SchemeRequest& request) {
  // This shared pointer keeps the session alive until the request is answered, even if the slot
  // gets another one meanwhile.
  const std::shared_ptr<const PlayerSession> session = state.session.get();
  if (!session || !session->chapter) return fail("player_session");
  const RequestTarget target = request_target(request.uri);
  auto path = decode_scheme_path(target.path);
  if (!path) return fail(path.error());

  // Tested before the lookup, so a chapter resource of this path cannot take its place on "GET". A
  // "HEAD" goes on to the lookup.
  if (request.method == "GET" && *path == kSessionPath) {
    return plain_response(200, "application/json", session_document(state, *session));
  }
  if (request.method == "GET" || request.method == "HEAD") {
    return serve_lookup(state, request, *session, *path, target.query);
  }
  // Past this test the path is one of the three post routes, which is why the last return needs no
  // comparison.
  if (request.method != "POST" || (*path != kReadyPath && *path != kDetailReadyPath && *path != kProgressPath)) {
    return fail("method");
  }
  if (auto checked = check_token_header(request, *session); !checked) return fail(checked.error());
  if (*path == kReadyPath) {
    if (auto confirmed = confirm_player_ready(state, *session); !confirmed) return fail(confirmed.error());
    return plain_response(204, "text/plain", {});
  }
  if (*path == kDetailReadyPath) {
    // Sets the flag alone: unlike "offline/ready", it leaves a pending player unpromoted.
    session->ready.store(true);
    return plain_response(204, "text/plain", {});
  }
  return store_progress(state, request, *session);
}

}  // namespace

// The last dot counts, so "app.min.js" is "js", while ".js" has no extension. The match is
// case-sensitive. Browsers refuse module scripts without a JavaScript type, and streaming
// compilation of WebAssembly needs "application/wasm".
std::string_view player_content_type(std::string_view file_name) noexcept {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  const std::string_view extension = file_name.substr(dot + 1);
  struct Entry {
    std::string_view extension;
    std::string_view type;
  };
  // The returned views point into string literals, so they stay valid after the call.
  static constexpr Entry kTypes[] = {
      {"js", "text/javascript; charset=utf-8"}, {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},       {"html", "text/html; charset=utf-8"},
      {"json", "application/json"},             {"wasm", "application/wasm"},
      {"png", "image/png"},                     {"svg", "image/svg+xml"},
      {"webp", "image/webp"},                   {"ktx2", "image/ktx2"},
      {"woff2", "font/woff2"},
  };
  for (const Entry& entry : kTypes) {
    if (entry.extension == extension) return entry.type;
  }
  return "application/octet-stream";
}

// Both the reader and the writer of progress get the name here; a change to the key would orphan
// the stored positions. Since the release id is part of it, each release of a chapter keeps its
// own progress.
fs::path progress_file_path(const OfflineState& state, const PlayerSession& session) {
  const Chapter& chapter = *session.chapter;
  const std::string key = chapter.server + "/" + chapter.release_id + "/" + session.episode.id;
  return state.root / "progress" / (sha256_hex(key) + ".json");
}

std::string session_document(const OfflineState& state, const PlayerSession& session) {
  const Chapter& chapter = *session.chapter;
  std::string out;
  JsonWriter writer(out);
  writer.begin_object()
      .member("server", chapter.server)
      .member("releaseId", chapter.release_id)
      .member("episode", session.episode.id)
      .member("title", localized_text(session.episode.title, session.locale))
      .member("locale", session.locale)
      .member("returnUrl", local_url("offline-stories.html"))
      .member("progress", stored_progress(progress_file_path(state, session)))
      .member("chapterTitle", localized_text(chapter.package.group, session.locale));
  writer.key("chapter");
  // An absent value is written as null, so the key is present either way; the theme below is
  // treated alike.
  if (chapter.package.group_id) {
    writer.string(*chapter.package.group_id);
  } else {
    writer.null();
  }
  writer.member("token", session.token).key("theme");
  if (session.theme) {
    writer.string(*session.theme);
  } else {
    writer.null();
  }
  // True for an outside source such as "gbp.jp", false for a server like "jp".
  writer.member("portableStory", parse_provider_server(chapter.server).has_value()).end_object();
  return out;
}

// With previous C, active A and pending B, a confirmed B leaves previous A, active B and nothing
// pending. A repeated signal finds no matching pending player and just sets the flag.
Result<void> confirm_player_ready(OfflineState& state, const PlayerSession& session) {
  auto library = state.library.lock();
  if (library->pending && library->pending->sha256 == session.player.sha256) {
    // Only this value needs a copy aside: the other two survive in the slots they move to.
    std::optional<Player> old_previous = std::move(library->previous);
    library->previous = std::move(library->active);
    library->active = std::move(library->pending);
    // A moved-from optional still holds a value, so without the reset the slot would count as
    // filled.
    library->pending.reset();
    if (auto saved = save_library(state, *library); !saved) {
      // Undone in reverse order, each slot being emptied before it is refilled. The player is
      // pending again, so a later signal can retry.
      library->pending = std::move(library->active);
      library->active = std::move(library->previous);
      library->previous = std::move(old_previous);
      return fail(saved.error());
    }
    // Runs only after a good save, so folders are not pruned on the strength of a change that was
    // then undone.
    prune_player_dirs(state, *library);
  }
  session.ready.store(true);
  return {};
}

framework::SchemeResponse serve_story_request(OfflineState& state, const SchemeRequest& request) {
  auto response = route(state, request);
  return response ? std::move(*response) : not_found_response();
}

// The handler shares ownership of the state, and it responds before it returns, so the file work
// runs on the calling thread.
framework::SchemeHandler story_scheme_handler(std::shared_ptr<OfflineState> state) {
  return [state = std::move(state)](framework::SchemeRequest request, framework::SchemeResponder responder) {
    responder.respond(serve_story_request(*state, request));
  };
}

}  // namespace velmora::offline
