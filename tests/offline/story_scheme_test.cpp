/*
 * Checks how requests on the story scheme are answered, from path decoding and content types up to
 * whole requests through serve_story_request. The fixture stores objects and player files in a
 * temporary offline root, and a test opens a session that ties a chapter to a player. Requests are
 * then answered from that session: its document, its progress and ready routes, the chapter's
 * resources, and last the player's own files. Refusals share one plain 404. The ReadySignal tests
 * add library slots to show when a ready post promotes the pending player.
 */
#include "app/src/offline/story_scheme.hpp"

#include <gtest/gtest.h>

#include "app/src/offline/file_response.hpp"
#include "app/src/offline/scheme_path.hpp"
#include "base/files.hpp"
#include "tests/offline/offline_fixture.hpp"

namespace velmora::offline {
namespace {

namespace fs = std::filesystem;
using framework::HeaderList;
using framework::SchemeResponse;
using namespace testing_support;

// Sessions opened through root carry this token, as the session document test confirms. It
// contains letters, so its upper-case form is a different string, which the header test needs.
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

// Escapes are decoded before the path is split and checked, so an encoded slash separates segments
// and an encoded dot-dot is refused like a plain one. The result has no leading slash, and the
// limit of 2048 bytes applies to it: a slash plus 2048 letters passes.
TEST(DecodeSchemePath, Table) {
  struct Row {
    const char* label;
    std::string raw;
    std::optional<std::string> expected;  // none: refused with "path"
  };
  const std::string long_name(2048, 'a');
  const Row rows[] = {
      {"plain", "/a/b.js", "a/b.js"},
      {"encoded letter", "/%61", "a"},
      {"encoded slash separates segments", "/a%2Fb", "a/b"},
      {"encoded dot-dot segment", "/a/%2e%2e/b", std::nullopt},
      {"upper-case encoded dot-dot at the end", "/a/%2E%2E", std::nullopt},
      {"dot segment", "/./a", std::nullopt},
      {"dots inside a name", "/a..b/...", "a..b/..."},
      {"encoded backslash", "/a%5Cb", std::nullopt},
      {"colon", "/c:x", std::nullopt},
      {"encoded NUL", "/a%00b", std::nullopt},
      {"trailing slash", "/a/", std::nullopt},
      {"doubled slash", "/a//b", std::nullopt},
      {"root only", "/", std::nullopt},
      {"no leading slash", "a", std::nullopt},
      {"invalid escape stays", "/%zz%4", "%zz%4"},
      {"encoded UTF-8", "/%C3%A9.png", "\xc3\xa9.png"},
      {"2048 bytes", "/" + long_name, long_name},
      {"2049 bytes", "/" + long_name + "b", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto decoded = decode_scheme_path(row.raw);
    if (row.expected) {
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_EQ(*decoded, *row.expected);
    } else {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error(), "path");
    }
  }
  // Decodes to the single byte 0xE9, which begins a three-byte UTF-8 sequence and is invalid
  // alone. This failure has a different error from the refusals above.
  auto not_utf8 = decode_scheme_path("/%e9");
  ASSERT_FALSE(not_utf8);
  EXPECT_NE(not_utf8.error(), "path");
}

// The type depends on the text after the last dot, compared with regard to case, so a.b.css is a
// style sheet and player.JS is plain bytes. A name that is nothing but a dot and letters, like
// .js, has no extension.
TEST(PlayerContentType, Table) {
  EXPECT_EQ(player_content_type("player.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(player_content_type("m.mjs"), "text/javascript; charset=utf-8");
  EXPECT_EQ(player_content_type("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(player_content_type("a.b.css"), "text/css; charset=utf-8");
  EXPECT_EQ(player_content_type("x.wasm"), "application/wasm");
  EXPECT_EQ(player_content_type("t.ktx2"), "image/ktx2");
  EXPECT_EQ(player_content_type("f.woff2"), "font/woff2");
  EXPECT_EQ(player_content_type("player.JS"), "application/octet-stream");
  EXPECT_EQ(player_content_type(".js"), "application/octet-stream");
  EXPECT_EQ(player_content_type("README"), "application/octet-stream");
}

// Gives each test a fresh offline root with one chapter and two installed players. No session is
// open after SetUp, so a test has to call open_session before it expects anything but 404.
class StoryScheme : public ::testing::Test {
 protected:
  OfflineRoot root;
  Player active = make_player('a');
  Player pending = make_player('p');
  Chapter chapter = make_chapter();

  void SetUp() override {
    // The space inside the intro value is deliberate test data: the selector test expects {"x":1}
    // back, which shows that a selected member is written anew and not cut out of the stored text.
    const std::string scene = store_object(root.dir, R"({"intro":{"x": 1},"nul":null})");
    const std::string list = store_object(root.dir, R"([1,2])");
    const std::string versioned = store_object(root.dir, "versioned");
    const std::string plain = store_object(root.dir, "plain");
    const std::string media = store_object(root.dir, "0123456789");
    // Maps a request key to an object digest and a selector. An empty selector serves the whole
    // object, and a filled one names a member of a JSON object. A key may include a query, which
    // makes img/c.png?v=2 and img/c.png two separate resources.
    chapter.resources = {
        {"scene/a.json", {scene, "intro"}},   {"scene/n.json", {scene, "nul"}},
        {"scene/gone.json", {scene, "none"}}, {"scene/list.json", {list, "x"}},
        {"img/c.png?v=2", {versioned, {}}},   {"img/c.png", {plain, {}}},
        {"media/v.mp4", {media, {}}},         {"index.html", {plain, {}}},
        {"bad/digest", {"../../library", {}}},
    };
    // Content types come from this table and not from the path: img/c.png is served as image/webp
    // because its object says so.
    chapter.objects = {{scene, {30, "application/json"}},
                       {list, {5, "application/json"}},
                       {versioned, {9, "image/png"}},
                       {plain, {5, "image/webp"}},
                       {media, {10, "video/mp4"}}};
    for (const Player* player : {&active, &pending}) {
      // The page contains the player's version, so a body of <html>va tells that the active player
      // answered.
      root.dir.write("offline-stories/players/" + player->sha256 + "/index.html", "<html>" + player->version);
      root.dir.write("offline-stories/players/" + player->sha256 + "/player.js", "js");
      root.dir.write("offline-stories/players/" + player->sha256 + "/player.JS", "JS");
    }
  }

  // Builds the URL on the story scheme, serves the request and reads the answer through, so tests
  // can compare the body as a string even where it comes from a file.
  SchemeResponse call(std::string method, std::string_view path, HeaderList headers = {}, std::string body = {}) {
    return read_through(serve_story_request(*root.state, request(std::move(method), url_on(kStorySchemeName, path),
                                                                 std::move(headers), std::move(body))));
  }
  // Sends the correct token, so a 404 from this helper has a cause other than the header.
  SchemeResponse post(std::string_view path, std::string body = {}) {
    return call("POST", path, {{std::string(kSessionHeader), std::string(kToken)}}, std::move(body));
  }
  // Needs no token: the session document is what hands the token to the page.
  std::string session_json() { return call("GET", "/offline/session.json").body; }
};

// One path for each kind of lookup, including an index request with a well-formed token. All must
// equal the common 404, so a reply does not reveal what is on disk.
TEST_F(StoryScheme, WithoutASessionEverythingIs404) {
  for (const char* path : {"/index.html?session=0123456789abcdef0123456789abcdef", "/player.js",
                           "/offline/session.json", "/img/c.png"}) {
    SCOPED_TRACE(path);
    const SchemeResponse response = call("GET", path);
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.headers, not_found_response().headers);
    EXPECT_TRUE(response.body.empty());
  }
}

// Compares the whole text, so key order and spacing count as well as the values. A new field has
// to be added here at its exact position.
TEST_F(StoryScheme, SessionDocumentIsExact) {
  root.open_session(chapter, active, "ja", "dark");
  const SchemeResponse response = call("GET", "/offline/session.json");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.headers, plain_response(200, "application/json", {}).headers);
  EXPECT_EQ(response.body,
            R"({"server":"jp","releaseId":"r-0123456789abcdef0123","episode":"e1","title":"第一話","locale":"ja",)"
            R"("returnUrl":")" + framework::app_url("offline-stories.html") +
                R"(","progress":0,"chapterTitle":"グループ","chapter":"g7","token":")" + std::string(kToken) +
                R"(","theme":"dark","portableStory":false})");
  // A chapter without a group, opened without a theme, must give JSON null for both fields and not
  // drop them or write empty strings.
  chapter.package.group_id.reset();
  root.open_session(chapter, active, "en");
  EXPECT_NE(session_json().find(R"("chapter":null,"token":")"), std::string::npos);
  EXPECT_NE(session_json().find(R"("theme":null,"portableStory":false})"), std::string::npos);
}

// The name community counts as a whole. Otherwise the name must have exactly two parts with a
// known region second: gbp.en qualifies, while gbp.xx, gbp.en.x and a bare gbp do not.
TEST_F(StoryScheme, PortableStoryByServer) {
  const std::pair<const char*, bool> rows[] = {
      {"community", true}, {"gbp.en", true}, {"sekai.kr", true}, {"jp", false},
      {"intl", false},     {"gbp.xx", false}, {"gbp.en.x", false}, {"gbp", false},
  };
  for (const auto& [server, portable] : rows) {
    SCOPED_TRACE(server);
    root.open_session(make_chapter(server), active);
    EXPECT_NE(session_json().find(portable ? R"("portableStory":true})" : R"("portableStory":false})"),
              std::string::npos);
  }
}

TEST_F(StoryScheme, ProgressBodies) {
  auto session = root.open_session(chapter, active);
  const fs::path file = progress_file_path(*root.state, *session);
  // The file name is a digest of server, release and episode, so progress belongs to one episode
  // of one release and the name holds no characters from those values.
  EXPECT_EQ(file.filename().string(), sha256_hex("jp/r-0123456789abcdef0123/e1") + ".json");

  EXPECT_EQ(post("/offline/progress", "42").status, 204);
  EXPECT_EQ(read_file(file).value(), "42");
  EXPECT_NE(session_json().find(R"("progress":42,)"), std::string::npos);

  // Accepts whole numbers up to 1000000 and stores them in plain form, so +7 is saved as 7.
  // Surrounding white space is refused here, unlike when a stored file is read.
  const std::pair<const char*, std::optional<const char*>> bodies[] = {
      {"1000000", "1000000"}, {"1000001", std::nullopt}, {"+7", "7"},       {"", std::nullopt},
      {" 7", std::nullopt},   {"7\n", std::nullopt},     {"-1", std::nullopt}, {"\xff", std::nullopt},
  };
  // Holds the last accepted value. After 1000000 is stored, the refused 1000001 must leave it in
  // the file; after +7, the remaining refused bodies must leave 7.
  std::string stored = "42";
  for (const auto& [body, result] : bodies) {
    SCOPED_TRACE(body);
    EXPECT_EQ(post("/offline/progress", body).status, result ? 204 : 404);
    if (result) stored = *result;
    EXPECT_EQ(read_file(file).value(), stored);
  }
}

// Reading must not fail on a damaged file: white space is trimmed, and content that is no valid
// progress number shows as 0, so the session document can still be served.
TEST_F(StoryScheme, StoredProgressIsReadLeniently) {
  auto session = root.open_session(chapter, active);
  const fs::path file = progress_file_path(*root.state, *session);
  const std::pair<const char*, const char*> rows[] = {{"42\n", "42"}, {" 9 ", "9"}, {"-1", "0"}, {"1.5", "0"}, {"x", "0"}};
  for (const auto& [content, shown] : rows) {
    SCOPED_TRACE(content);
    // The fixture's write takes a path relative to the temporary folder, hence the conversion from
    // the full path.
    root.dir.write(fs::relative(file, root.dir.path()), content);
    EXPECT_NE(session_json().find(std::string(R"("progress":)") + shown + ","), std::string::npos);
  }
}

TEST_F(StoryScheme, PostRoutesNeedTheExactTokenHeader) {
  auto session = root.open_session(chapter, active);
  const fs::path file = progress_file_path(*root.state, *session);
  std::string upper(kToken);
  // The cast to unsigned char is required because toupper is undefined for negative values, which
  // a plain char may hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::pair<const char*, HeaderList> rows[] = {
      {"no header", {}},
      {"upper case", {{"X-Velmora-Session", upper}}},
      {"trailing space", {{"X-Velmora-Session", std::string(kToken) + " "}}},
      {"prefix only", {{"X-Velmora-Session", std::string(kToken.substr(0, 31))}}},
  };
  for (const auto& [label, headers] : rows) {
    SCOPED_TRACE(label);
    EXPECT_EQ(call("POST", "/offline/progress", headers, "5").status, 404);
    EXPECT_EQ(call("POST", "/offline/detail-ready", headers).status, 404);
  }
  // A 404 alone would not prove that nothing happened, so the absence of both side effects is
  // checked too.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(session->ready.load());
  // Header names compare without regard to case.
  EXPECT_EQ(call("POST", "/offline/progress", {{"x-velmora-session", std::string(kToken)}}, "5").status, 204);
}

TEST_F(StoryScheme, MethodsAndRoutes) {
  root.open_session(chapter, active);
  EXPECT_EQ(call("GET", "/offline/session.json").status, 200);
  // HEAD is a resource or player-file lookup, never the session document.
  EXPECT_EQ(call("HEAD", "/offline/session.json").status, 404);
  // The token is valid here and in the PUT row, so these refusals come from the method not fitting
  // the route.
  EXPECT_EQ(post("/offline/session.json").status, 404);
  EXPECT_EQ(post("/player.js").status, 404);
  EXPECT_EQ(call("PUT", "/offline/ready", {{"X-Velmora-Session", std::string(kToken)}}).status, 404);
  // Method names are compared with regard to case.
  EXPECT_EQ(call("get", "/player.js").status, 404);
}

TEST_F(StoryScheme, IndexNeedsTheExactSessionQuery) {
  root.open_session(chapter, active);
  // While the chapter has its own index.html entry, that resource answers without a token and the
  // 404 checks below would get 200. The session is opened again so that it serves the chapter
  // without the entry.
  chapter.resources.erase("index.html");
  root.open_session(chapter, active);
  const SchemeResponse page = call("GET", "/index.html?session=" + std::string(kToken));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.headers.at(0).second, "text/html; charset=utf-8");
  EXPECT_EQ(page.body, "<html>va");
  // The query must be the session parameter alone with the full token. An extra parameter on
  // either side, or a token one character short, is refused and not searched for a usable part.
  for (const std::string& query : std::vector<std::string>{"", "?", "?session=", "?session=" + std::string(kToken) + "&x=1",
                            "?x=1&session=" + std::string(kToken), "?session=" + std::string(kToken.substr(1))}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(call("GET", "/index.html" + query).status, 404);
  }
}

// Chapter resources are looked up before the player's files, so the body is the stored object and
// not the player's page, whose token rule does not apply.
TEST_F(StoryScheme, ResourceKeyWithIndexHtmlNeedsNoToken) {
  root.open_session(chapter, active);
  const SchemeResponse response = call("GET", "/index.html");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "plain");
}

// Shows the order of lookup: path with query, then path alone, then a file of the session's
// player. With v=2 the first step matches, with v=3 the second, and /player.js reaches the third.
TEST_F(StoryScheme, ResourceLookupAndSelectors) {
  root.open_session(chapter, active);
  struct Row {
    const char* label;
    const char* path;
    int status;
    const char* type;
    const char* body;
  };
  const Row rows[] = {
      {"path and query first", "/img/c.png?v=2", 200, "image/png", "versioned"},
      {"another query falls back to the path", "/img/c.png?v=3", 200, "image/webp", "plain"},
      {"no query", "/img/c.png", 200, "image/webp", "plain"},
      {"encoded path", "/img/%63.png", 200, "image/webp", "plain"},
      {"selector member", "/scene/a.json", 200, "application/json", R"({"x":1})"},
      {"selector member null", "/scene/n.json", 200, "application/json", "null"},
      {"selector member missing", "/scene/gone.json", 404, "text/plain", ""},
      {"selector on an array", "/scene/list.json", 404, "text/plain", ""},
      {"digest that is no object name", "/bad/digest", 404, "text/plain", ""},
      {"player file", "/player.js", 200, "text/javascript; charset=utf-8", "js"},
      {"player file, capital extension", "/player.JS", 200, "application/octet-stream", "JS"},
      {"missing player file", "/nothing.js", 404, "text/plain", ""},
      {"traversal to the library", "/%2e%2e/%2e%2e/library.json", 404, "text/plain", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const SchemeResponse response = call("GET", row.path);
    EXPECT_EQ(response.status, row.status);
    // Relies on the content type being the first header of each response, including the 404.
    EXPECT_EQ(response.headers.at(0).second, row.type);
    EXPECT_EQ(response.body, row.body);
  }
  // Both ends of a byte range are inclusive, so 2-3 of 0123456789 yields two bytes.
  const SchemeResponse range = call("GET", "/media/v.mp4", {{"Range", "bytes=2-3"}});
  EXPECT_EQ(range.status, 206);
  EXPECT_EQ(range.body, "23");
}

TEST_F(StoryScheme, PlayerDigestThatIsNoFolderNameIsRefused) {
  Player odd = active;
  odd.sha256 = "..";
  root.open_session(chapter, odd);
  EXPECT_EQ(call("GET", "/" + active.sha256 + "/player.js").status, 404);
}

// Fills all three library slots and adds a folder for a fourth player that no slot names.
// Promotion, saving and pruning can then be told apart.
class ReadySignal : public StoryScheme {
 protected:
  Player previous = make_player('b');
  Player old = make_player('c');

  void SetUp() override {
    // The base has to run first: it creates the chapter and the folders of the active and pending
    // players.
    StoryScheme::SetUp();
    // The guard is released when SetUp returns, before a test posts a request that needs the
    // library.
    auto library = root.state->library.lock();
    library->active = active;
    library->previous = previous;
    library->pending = pending;
    for (const Player* player : {&previous, &old}) root.dir.make_dir("offline-stories/players/" + player->sha256);
  }
};

// The slots shift by one: pending becomes active, active becomes previous, and the former previous
// player drops out. Its folder is then pruned along with the one no slot named before.
TEST_F(ReadySignal, PromotesThePendingPlayerSavesAndPrunes) {
  auto session = root.open_session(chapter, pending);
  const SchemeResponse response = post("/offline/ready");
  EXPECT_EQ(response.status, 204);
  EXPECT_EQ(response.headers, plain_response(204, "text/plain", {}).headers);
  EXPECT_TRUE(session->ready.load());
  {
    // The inner block limits the lock to these comparisons.
    auto library = root.state->library.lock();
    EXPECT_EQ(library->active, pending);
    EXPECT_EQ(library->previous, active);
    EXPECT_FALSE(library->pending);
  }
  auto saved = parse_library(read_file(root.root() / "library.json").value());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->active, pending);
  EXPECT_TRUE(fs::exists(root.root() / "players" / active.sha256));
  EXPECT_TRUE(fs::exists(root.root() / "players" / pending.sha256));
  EXPECT_FALSE(fs::exists(root.root() / "players" / previous.sha256));
  EXPECT_FALSE(fs::exists(root.root() / "players" / old.sha256));
}

TEST_F(ReadySignal, FailedSaveRestoresTheSlotsAndLeavesReadyUnset) {
  // A folder under this name gets in the way of the save, so the promotion fails after the slots
  // were changed in memory.
  root.dir.make_dir("offline-stories/library.writing");
  auto session = root.open_session(chapter, pending);
  EXPECT_EQ(post("/offline/ready").status, 404);
  // The flag may be set only once the save has succeeded; otherwise the session would count as
  // ready while the old slots are back in place.
  EXPECT_FALSE(session->ready.load());
  // Locked after the post, because serving it has to take the same lock to change the slots.
  auto library = root.state->library.lock();
  EXPECT_EQ(library->active, active);
  EXPECT_EQ(library->previous, previous);
  EXPECT_EQ(library->pending, pending);
  // Pruning must wait for a successful save, since the restored slots still need their folders.
  EXPECT_TRUE(fs::exists(root.root() / "players" / old.sha256));
}

TEST_F(ReadySignal, ActivePlayerChangesNothingButTheFlag) {
  auto session = root.open_session(chapter, active);
  EXPECT_EQ(post("/offline/ready").status, 204);
  EXPECT_TRUE(session->ready.load());
  EXPECT_FALSE(fs::exists(root.root() / "library.json"));
  EXPECT_EQ(root.state->library.lock()->pending, pending);
}

// The session runs the pending player, so a post to /offline/ready would promote it. This route
// marks the session ready but leaves the slots and the disk alone.
TEST_F(ReadySignal, DetailReadySetsOnlyTheFlag) {
  auto session = root.open_session(chapter, pending);
  EXPECT_EQ(post("/offline/detail-ready").status, 204);
  EXPECT_TRUE(session->ready.load());
  EXPECT_EQ(root.state->library.lock()->pending, pending);
  EXPECT_FALSE(fs::exists(root.root() / "library.json"));
}

}  // namespace
}  // namespace velmora::offline
