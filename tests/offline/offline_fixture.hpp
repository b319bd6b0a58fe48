#pragma once
// A temporary offline root with one installed chapter and helpers to build scheme requests,
// shared by the scheme, status and opening tests.
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/src/offline/library_file.hpp"
#include "app/src/offline/offline_state.hpp"
#include "app/src/offline/player_session.hpp"
#include "base/crypto.hpp"
#include "framework/src/core/scheme.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmora::offline::testing_support {

inline Player make_player(char digit, std::string schema = "velmora-story-player-v2") {
  return Player{std::move(schema), std::string("v") + digit, std::string(64, digit), 100};
}

/// Stores `bytes` as an object of the fixture's root and returns its digest.
inline std::string store_object(const velmora::testing::TempDir& dir, std::string_view bytes) {
  const std::string digest = sha256_hex(bytes);
  dir.write("offline-stories/objects/" + digest, bytes);
  return digest;
}

inline Chapter make_chapter(std::string server = "jp") {
  Chapter chapter;
  chapter.server = std::move(server);
  chapter.release_id = "r-0123456789abcdef0123";
  chapter.package.id = "1001";
  chapter.package.title = Json("Chapter");
  chapter.package.group = Json(JsonArray{Json("グループ"), Json("Group")});
  chapter.package.group_id = "g7";
  chapter.package.episodes.push_back(Episode{"e1", Json(JsonArray{Json("第一話"), Json("Episode one")}), {}, {}, {}});
  return chapter;
}

/// `path` (starting with "/") on the scheme's base URL.
inline std::string url_on(std::string_view scheme, std::string_view path) {
  std::string base = framework::scheme_base_url(scheme);
  base.pop_back();
  return base + std::string(path);
}

inline framework::SchemeRequest request(std::string method, std::string url, framework::HeaderList headers = {},
                                        std::string body = {}) {
  return framework::SchemeRequest{std::move(method), std::move(url), std::move(headers), std::move(body)};
}

/// `response` as the web view gets it: a streamed body read to its end into `body`. A stream
/// that fails is a test failure (the body then holds nothing).
inline framework::SchemeResponse read_through(framework::SchemeResponse response) {
  if (!response.stream) return response;
  auto body = framework::read_body(response);
  EXPECT_TRUE(body) << body.error();
  response.body = body.value_or(std::string());
  response.stream.reset();
  return response;
}

class OfflineRoot {
 public:
  OfflineRoot() : state(std::make_shared<OfflineState>(dir / "offline-stories", Library{})) {}

  [[nodiscard]] std::filesystem::path root() const { return state->root; }

  /// Opens a session for episode "e1" of `chapter`, played by `player`.
  std::shared_ptr<const PlayerSession> open_session(const Chapter& chapter, const Player& player,
                                                    std::string locale = "en",
                                                    std::optional<std::string> theme = std::nullopt) {
    auto session = std::make_shared<PlayerSession>();
    session->token = "0123456789abcdef0123456789abcdef";
    session->chapter = std::make_shared<const Chapter>(chapter);
    session->episode = chapter.package.episodes.at(0);
    session->player = player;
    session->locale = std::move(locale);
    session->theme = std::move(theme);
    state->session.set(session);
    return session;
  }

  velmora::testing::TempDir dir;
  std::shared_ptr<OfflineState> state;
};

}  // namespace velmora::offline::testing_support
