/*
 * Checks the story player update from its small parts up to whole runs. The PlayerManifest tests
 * call the record check and the signed document reader directly; the StoryPlayerUpdate tests run
 * update_story_player against a fake site and a temporary offline root. Data takes one path
 * throughout: a record is signed, served as the manifest, read back, and then leads to an archive
 * that is downloaded, unpacked and named in the library's pending slot. The tests look for the
 * outcome in the in-memory library, the saved library.json, the players folder and the site's
 * request log.
 */
#include "app/src/offline/story_player_update.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/src/offline/library_storage.hpp"
#include "app/src/offline/object_download.hpp"
#include "app/src/offline/player_manifest.hpp"
#include "base/crypto.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "tests/offline/fake_site.hpp"
#include "tests/offline/minisign_signer.hpp"
#include "tests/offline/zip_writer.hpp"
#include "tests/support/run_task.hpp"
#include "tests/support/run_until.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmora::offline {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeRoute;
using testing_support::FakeSite;
using testing_support::kSiteOrigin;
using testing_support::MinisignSigner;
using testing_support::ZipWriter;

// offer() serves the signed document here, so this has to equal the path update_story_player
// requests under kSiteOrigin.
constexpr std::string_view kManifestPath = "/downloads/story-player/v1/latest.json";

// Both fields are base64, whose alphabet has no quote or backslash, so the JSON can be joined by
// hand without escaping.
std::string signed_document(std::string_view manifest, std::string_view signature) {
  return "{\"manifest\":\"" + base64_encode(as_bytes(manifest)) + "\",\"signature\":\"" +
         base64_encode(as_bytes(signature)) + "\"}";
}

// Digest and size are taken from the real archive bytes, so a download of those bytes passes both
// checks. The version is free text here and need not match anything in the archive.
Player player_for(std::string_view archive, std::string version = "2.1.0") {
  return Player{std::string(kPlayerSchema), std::move(version), sha256_hex(archive), archive.size()};
}

// Tests both sides of each limit: 100663296 bytes (96 * 1024 * 1024) is accepted and one more is
// refused, and a version may hold 1 to 100 bytes. The digest must be 64 lower-case hex digits.
TEST(PlayerManifest, OfferedRecordChecks) {
  const Player good{std::string(kPlayerSchema), "1", std::string(64, 'a'), 1};
  struct Row {
    const char* label;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(Player&);
    bool offered;
  };
  const Row rows[] = {
      {"smallest", [](Player&) {}, true},
      {"largest archive", [](Player& p) { p.bytes = 100663296; }, true},
      {"100-byte version", [](Player& p) { p.version = std::string(100, 'v'); }, true},
      {"empty archive", [](Player& p) { p.bytes = 0; }, false},
      {"archive one byte too large", [](Player& p) { p.bytes = 100663297; }, false},
      {"empty version", [](Player& p) { p.version.clear(); }, false},
      {"101-byte version", [](Player& p) { p.version = std::string(101, 'v'); }, false},
      {"upper-case digit", [](Player& p) { p.sha256[10] = 'A'; }, false},
      {"63 digits", [](Player& p) { p.sha256.pop_back(); }, false},
      {"schema last byte", [](Player& p) { p.schema.back() = '3'; }, false},
      {"schema first byte", [](Player& p) { p.schema.front() = 'V'; }, false},
  };
  for (const Row& row : rows) {
    // A fresh copy per row keeps one row's change from leaking into the next.
    Player player = good;
    row.change(player);
    EXPECT_EQ(is_offered_player(player), row.offered) << row.label;
  }
}

// The refused rows are built so that one step at a time fails, and the expected error text tells
// which step it was. Rows that end in a player show what the reader tolerates.
TEST(PlayerManifest, SignedDocuments) {
  // The number gives the key id, not the key pair. That allows two separate failures: a matching
  // id with a wrong key ends in minisign_invalid, a different id in minisign_key_id.
  MinisignSigner publisher(1);
  MinisignSigner same_id(1);  // another key under the publisher's key id
  MinisignSigner stranger(2);
  const auto key = parse_player_manifest_key(publisher.public_key()).value();
  const Player offered{std::string(kPlayerSchema), "2.1.0", std::string(64, 'b'), 4096};
  const std::string manifest = write_json(player_to_json(offered));
  std::string changed_comment = publisher.sign(manifest);
  // Swaps 11 characters for 11, so the layout of the signature text stays intact and just the
  // trusted comment differs. Minisign covers that comment with a second signature, which is what
  // has to fail here.
  changed_comment.replace(changed_comment.find("timestamp:1"), 11, "timestamp:2");
  // The unknown key sits between known ones, so a reader that relied on position or refused extra
  // keys would fail this row.
  const std::string extra_key = R"({"schema":"velmora-story-player-v2","note":1,"version":"2.1.0","sha256":")" +
                                std::string(64, 'b') + R"(","bytes":4096})";
  // Signed correctly but with an empty version, so the refusal has to come from the record check
  // that runs after the signature.
  const std::string bad_record = R"({"schema":"velmora-story-player-v2","version":"","sha256":")" +
                                 std::string(64, 'b') + R"(","bytes":4096})";
  struct Row {
    const char* label;
    std::string body;
    Result<Player> expected;  // an empty error text: any error of the JSON reader
  };
  // In the row with bytes changed after signing, the added space leaves the manifest valid JSON
  // with the same values. The row therefore fails just because the signature covers the exact
  // bytes, not the parsed record.
  const Row rows[] = {
      {"object form", signed_document(manifest, publisher.sign(manifest)), offered},
      {"array form", "[\"" + base64_encode(as_bytes(manifest)) + "\",\"" +
                         base64_encode(as_bytes(publisher.sign(manifest))) + "\"]",
       offered},
      {"extra key in the record", signed_document(extra_key, publisher.sign(extra_key)), offered},
      {"another key with the same id", signed_document(manifest, same_id.sign(manifest)), fail("minisign_invalid")},
      {"another key id", signed_document(manifest, stranger.sign(manifest)), fail("minisign_key_id")},
      {"bytes changed after signing", signed_document(manifest + " ", publisher.sign(manifest)),
       fail("minisign_invalid")},
      {"legacy signature of the raw bytes", signed_document(manifest, publisher.sign(manifest, false)),
       fail("minisign_algorithm")},
      {"changed trusted comment", signed_document(manifest, changed_comment), fail("minisign_invalid")},
      {"record refused after a good signature", signed_document(bad_record, publisher.sign(bad_record)),
       fail("player_manifest")},
      {"manifest not base64", R"({"manifest":"@@@@","signature":""})", fail("base64")},
      {"signature not UTF-8",
       R"({"manifest":")" + base64_encode(as_bytes(manifest)) + R"(","signature":")" +
           base64_encode(as_bytes(std::string_view("\xff\xfe"))) + "\"}",
       fail("invalid utf-8")},
      {"short array", "[\"" + base64_encode(as_bytes(manifest)) + "\"]", fail("")},
      {"missing field", R"({"manifest":"e30="})", fail("")},
      {"not JSON", "latest", fail("")},
  };
  for (const Row& row : rows) {
    auto read = read_signed_player(row.body, key);
    // Three kinds of row: a player to compare, a refusal with any text, and a refusal with an
    // exact text. error() is read after the test for a value has failed.
    if (row.expected) {
      ASSERT_TRUE(read) << row.label << ": " << read.error();
      EXPECT_EQ(*read, *row.expected) << row.label;
    } else if (row.expected.error().empty()) {
      EXPECT_FALSE(read) << row.label;
    } else {
      EXPECT_EQ(read, row.expected) << row.label;
    }
  }
  EXPECT_EQ(parse_player_manifest_key("not a key").error(), "minisign_key");
}

TEST(PlayerManifest, BuiltInKeyIsReadable) {
  // The compiled-in key must at least parse, or every update fails before its check.
  EXPECT_TRUE(parse_player_manifest_key(OfflineOptions{}.player_manifest_key));
}

/// A site offering one player version, an offline root and the update run against them.
class StoryPlayerUpdate : public ::testing::Test {
 protected:
  // The publisher's key goes into the options before the state is built from them. The 64 KiB of
  // random data does not compress, so the archive stays larger than that, which the pause test
  // needs. The offline root is not created here; a test that refuses the manifest relies on its
  // absence.
  StoryPlayerUpdate() {
    OfflineOptions options;
    options.player_manifest_key = publisher_.public_key();
    state_ = std::make_shared<OfflineState>(dir_ / "offline-stories", Library{}, options);
    archive_ = ZipWriter{}.player_files().file("data.bin", random_text(64 * 1024)).bytes();
    offered_ = player_for(archive_);
  }

  static std::string random_text(std::size_t size) {
    const Bytes bytes = random_bytes(size);
    return std::string(as_text(bytes));
  }

  // Signs the record and serves both the manifest and the archive, the latter under its digest.
  // Calling it again for the same player gives the archive path a new answer, as the pause test
  // does between its two runs.
  void offer(const Player& player, FakeRoute archive_route = {}) {
    const std::string manifest = write_json(player_to_json(player));
    site_.route(std::string(kManifestPath), {200, "OK", {}, signed_document(manifest, publisher_.sign(manifest))});
    // An empty body stands for the real archive, so a caller can set just the delays or the part
    // size of a route.
    if (archive_route.body.empty()) archive_route.body = archive_;
    site_.route("/downloads/story-player/" + player.sha256 + ".zip", std::move(archive_route));
  }

  // Runs the coroutine to its end and returns its result. The default argument is evaluated on
  // each call, so a cancelled flag or byte count from one run does not reach the next.
  Result<void> update(std::shared_ptr<Transfer> transfer = std::make_shared<Transfer>()) {
    return velmora::testing::run_task(
        update_story_player(state_, site_.client(), std::string(kSiteOrigin), std::move(transfer)));
  }

  [[nodiscard]] fs::path players() const { return state_->root / "players"; }
  // Looks through the requests of the whole test, not just the last update, so a false result
  // covers all runs so far.
  [[nodiscard]] bool archive_requested() const {
    for (const std::string& path : site_.paths()) {
      if (path.ends_with(".zip")) return true;
    }
    return false;
  }
  // Returns a copy, and the lock is released when the return statement ends. Callers can compare
  // it or pass it to prune_player_dirs without holding the library lock.
  Library library() { return *state_->library.lock(); }

  FakeSite site_;
  MinisignSigner publisher_{7};
  velmora::testing::TempDir dir_;
  // Declared after dir_, so this reference to the state is dropped before the temporary folder is.
  std::shared_ptr<OfflineState> state_;
  std::string archive_;
  Player offered_;
};

TEST_F(StoryPlayerUpdate, NewVersionBecomesPending) {
  // Digest c is named by the active slot and digest d by none; the two folders differ in nothing
  // else that matters to pruning.
  state_->library.lock()->active = Player{std::string(kPlayerSchema), "1", std::string(64, 'c'), 10};
  dir_.write("offline-stories/players/" + std::string(64, 'c') + "/index.html", "old");
  dir_.write("offline-stories/players/" + std::string(64, 'd') + "/index.html", "unnamed");
  offer(offered_);
  auto transfer = std::make_shared<Transfer>();
  ASSERT_TRUE(update(transfer));

  EXPECT_EQ(library().pending, offered_);
  // Parses the saved document as well, since a change made in memory alone would be lost at the
  // next start.
  EXPECT_EQ(parse_library(read_file(state_->root / "library.json").value()).value().pending, offered_);
  EXPECT_TRUE(fs::is_regular_file(players() / offered_.sha256 / "index.html"));
  EXPECT_FALSE(fs::exists(players() / (offered_.sha256 + ".zip")));
  EXPECT_FALSE(fs::exists(players() / (offered_.sha256 + ".part")));
  EXPECT_TRUE(fs::exists(players() / std::string(64, 'c'))) << "the active player's folder stays";
  EXPECT_FALSE(fs::exists(players() / std::string(64, 'd'))) << "a folder no slot names is pruned";
  EXPECT_EQ(transfer->total.load(), archive_.size());
  EXPECT_EQ(transfer->bytes.load(), archive_.size());
}

// When the offered version needs no download, the run stops after the manifest. A player in use
// with its start page is left alone, an existing folder is reused by making the player pending,
// and a rejected digest is skipped. Rejection is an error just when no active player exists to
// fall back on.
TEST_F(StoryPlayerUpdate, VersionsAlreadyInPlace) {
  struct Row {
    const char* label;
    void (*prepare)(Library&, const Player&);
    bool start_page;
    // Creates the version's folder with an assets folder but no index.html; start_page adds that
    // file. The pair separates a folder that exists from one that can be opened.
    bool folder;
    Result<void> expected;
    bool becomes_pending;
  };
  const Row rows[] = {
      {"active with its start page", [](Library& l, const Player& p) { l.active = p; }, true, true, {}, false},
      {"pending with its start page", [](Library& l, const Player& p) { l.pending = p; }, true, true, {}, false},
      {"active without its start page", [](Library& l, const Player& p) { l.active = p; }, false, true, {}, true},
      {"previous, folder still there", [](Library& l, const Player& p) { l.previous = p; }, true, true, {}, true},
      {"rejected while a player is active",
       [](Library& l, const Player& p) {
         l.rejected = p.sha256;
         l.active = Player{p.schema, "1", std::string(64, 'e'), 1};
       },
       false, false, {}, false},
      {"rejected, only a previous player",
       [](Library& l, const Player& p) {
         l.rejected = p.sha256;
         l.previous = Player{p.schema, "1", std::string(64, 'e'), 1};
       },
       false, false, fail("player_rejected"), false},
  };
  offer(offered_);
  for (const Row& row : rows) {
    // Removes the folders and any library.json of the row before, which would otherwise upset the
    // check that a save took place.
    fs::remove_all(state_->root);
    Library start;
    row.prepare(start, offered_);
    *state_->library.lock() = start;
    if (row.folder) dir_.make_dir("offline-stories/players/" + offered_.sha256 + "/assets");
    if (row.start_page) dir_.write("offline-stories/players/" + offered_.sha256 + "/index.html", "page");
    // The request log grows over all rows, so each row compares against its own starting count.
    const auto requests_before = site_.paths().size();

    EXPECT_EQ(update(), row.expected) << row.label;
    Library expected = start;
    if (row.becomes_pending) expected.pending = offered_;
    EXPECT_EQ(library(), expected) << row.label;
    EXPECT_EQ(fs::exists(state_->root / "library.json"), row.becomes_pending) << row.label;
    EXPECT_EQ(site_.paths().size(), requests_before + 1) << row.label << ": only the manifest is fetched";
  }
  EXPECT_FALSE(archive_requested());
}

TEST_F(StoryPlayerUpdate, RefusedManifestWritesNothing) {
  // Shares key id 7 with publisher_ but holds another key, so the document passes the id
  // comparison and fails at the signature itself.
  MinisignSigner impostor(7);
  const std::string manifest = write_json(player_to_json(offered_));
  site_.route(std::string(kManifestPath), {200, "OK", {}, signed_document(manifest, impostor.sign(manifest))});
  EXPECT_EQ(update(), fail("minisign_invalid"));

  Player bad = offered_;
  bad.bytes = 0;
  offer(bad);
  EXPECT_EQ(update(), fail("player_manifest"));
  // Not even the offline root exists, so both refusals came before the first write.
  EXPECT_FALSE(fs::exists(state_->root));
  EXPECT_FALSE(archive_requested());
}

TEST_F(StoryPlayerUpdate, ArchiveFailures) {
  // Served bytes that are not the signed archive, and an archive that is not a player.
  offer(offered_, {200, "OK", {}, std::string(archive_.size(), 'z')});
  EXPECT_EQ(update(), fail("object_digest"));

  // Here record and bytes agree, so the download succeeds and the failure comes from unpacking an
  // archive that lacks required player files.
  const std::string no_player = ZipWriter{}.file("index.html", "only this").bytes();
  const Player unpackable = player_for(no_player);
  offer(unpackable, {200, "OK", {}, no_player});
  EXPECT_EQ(update(), fail("player_entry"));
  EXPECT_TRUE(fs::exists(players() / (unpackable.sha256 + ".zip"))) << "kept for the next attempt";
  // No folder may remain after a failed unpack: a later run takes an existing folder as an
  // unpacked version and would make it pending.
  EXPECT_FALSE(fs::exists(players() / unpackable.sha256));
  EXPECT_EQ(library(), Library{});
}

// Waits for the first received bytes and then cancels. If the wait gives up, nothing is cancelled,
// the update finishes, and the caller's check for "paused" fails.
Task<void> pause_when_started(std::shared_ptr<Transfer> transfer) {
  std::function<bool()> started = [transfer] { return transfer->bytes.load() > 0; };
  if (co_await velmora::testing::eventually(std::move(started))) {
    transfer->cancelled.store(true);
  }
}

// Parameters are taken by value so that they live in the coroutine's frame while it is suspended.
Task<Result<void>> update_and_pause(std::shared_ptr<OfflineState> state, HttpClient client,
                                    std::shared_ptr<Transfer> transfer) {
  auto executor = co_await asio::this_coro::executor;
  // The watcher gets its own copy of the pointer and must be spawned before the next line moves
  // transfer away.
  spawn_on(executor, pause_when_started(transfer));
  auto update = update_story_player(std::move(state), std::move(client), std::string(kSiteOrigin), std::move(transfer));
  co_return co_await std::move(update);
}

TEST_F(StoryPlayerUpdate, PauseKeepsThePartialFileAndTheNextUpdateResumes) {
  FakeRoute slow;
  // More than 64 KiB in parts of 4096 bytes makes over 16 parts, so at 20 ms a part the download
  // lasts long enough to be cancelled midway.
  slow.part_size = 4096;
  slow.part_delay = std::chrono::milliseconds(20);
  offer(offered_, slow);
  auto transfer = std::make_shared<Transfer>();
  EXPECT_EQ(velmora::testing::run_task(update_and_pause(state_, site_.client(), transfer)), fail("paused"));
  const fs::path partial = partial_path(players() / (offered_.sha256 + ".zip"));
  ASSERT_TRUE(fs::exists(partial));
  const auto kept = fs::file_size(partial);
  // The partial file must be neither empty nor complete, or the second run would not show a
  // resume.
  ASSERT_GT(kept, 0u);
  ASSERT_LT(kept, archive_.size());
  EXPECT_EQ(library(), Library{});

  // Serves just the missing tail. With 8192 bytes kept of a 70000-byte archive, the header would
  // read "bytes 8192-69999/70000". The digest can match only if the tail is appended to the kept
  // bytes.
  offer(offered_, {206,
                   "Partial Content",
                   {"Content-Range: bytes " + std::to_string(kept) + "-" + std::to_string(archive_.size() - 1) + "/" +
                    std::to_string(archive_.size())},
                   archive_.substr(kept)});
  ASSERT_TRUE(update());
  EXPECT_EQ(library().pending, offered_);
  EXPECT_NE(site_.requests().back().find("bytes=" + std::to_string(kept) + "-"), std::string::npos);
}

TEST_F(StoryPlayerUpdate, FailedSaveKeepsTheOldPendingPlayer) {
  const Player old{std::string(kPlayerSchema), "1", std::string(64, 'f'), 1};
  state_->library.lock()->pending = old;
  // Creates library.json as a folder with something in it, so the save cannot put its file there.
  dir_.write("offline-stories/library.json/blocked", "a folder where the document goes");
  offer(offered_);
  auto result = update();
  ASSERT_FALSE(result);
  // The slot in memory has to go back to the old player, or memory and disk would name different
  // ones.
  EXPECT_EQ(library().pending, old);
  EXPECT_TRUE(fs::is_regular_file(players() / offered_.sha256 / "index.html")) << "left for a later prune";
}

// While a version is being installed no library slot names its folder yet, so pruning must also
// respect installing_player. The library is empty here, which leaves that marker as the one thing
// protecting the folder.
TEST_F(StoryPlayerUpdate, CleanUpKeepsTheVersionBeingInstalled) {
  dir_.make_dir("offline-stories/players/" + offered_.sha256);
  state_->installing_player.set(offered_.sha256);
  prune_player_dirs(*state_, library());
  EXPECT_TRUE(fs::exists(players() / offered_.sha256));
  state_->installing_player.set(std::nullopt);
  prune_player_dirs(*state_, library());
  EXPECT_FALSE(fs::exists(players() / offered_.sha256));
}

}  // namespace
}  // namespace velmora::offline
