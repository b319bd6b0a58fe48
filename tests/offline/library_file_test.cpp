/*
 * Pins the text form of the offline library, what the reader accepts, and how a library is loaded
 * from disk. The document tests go through library_document and parse_library in memory, comparing
 * exact text or the parsed Library. The load tests work in a temporary directory and follow an
 * unreadable file: it is set aside, the clean-ups are held back, and a later save lets them run
 * again. A last table covers the choice of a title by locale.
 */
#include "app/src/offline/library_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/src/offline/library_storage.hpp"
#include "app/src/offline/localized_text.hpp"
#include "base/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmora::offline {
namespace {

namespace fs = std::filesystem;

// The key order is the written order. The same text is expected on disk after an empty library is
// saved.
constexpr std::string_view kEmptyDocument =
    R"({"active":null,"previous":null,"pending":null,"rejected":null,"chapters":{},"catalogs":{},"queue":[],"queue_paused":false})";

// Each is 64 hexadecimal digits, the length of a SHA-256 in text. "a..." sorts before "b...",
// which keeps the object map of the full document in byte order.
const std::string kDigestA(64, 'a');
const std::string kDigestB(64, 'b');

// The digest is inserted without escaping, so pass plain digits only. The members stand in the
// order the writer uses, because the round-trip test compares this text byte for byte.
std::string player_json(const std::string& sha) {
  return R"({"schema":"velmora-story-player-v2","version":"1.2.0","sha256":")" + sha + R"(","bytes":4096})";
}

TEST(LibraryDocument, EmptyLibraryIsEightKeysWithoutWhiteSpace) {
  EXPECT_EQ(library_document(Library{}), kEmptyDocument);
}

// Some values are here because a careless reader would change them: 1.50 must not become 1.5, -0
// must keep its sign, and 18446744073709551615 is the largest unsigned 64-bit number. The group
// holds "z" before "a", so free-form JSON keeps its member order, while the library's own maps are
// sorted: "gbp.jp/event" comes before "jp".
TEST(LibraryDocument, FullDocumentRoundTripsByteForByte) {
  // Every record with every optional member, escapes, raw non-ASCII, number texts kept as read
  // and maps already in byte order (so the written text must equal the input).
  const std::string text =
      R"({"active":)" + player_json(kDigestA) + R"(,"previous":)" + player_json(kDigestB) +
      R"(,"pending":null,"rejected":")" + std::string(64, 'c') +
      R"(","chapters":{"jp/1001":{"server":"jp","releaseId":"r-0123456789abcdef0123","package":)"
      R"({"id":"1001","title":["夏の日","Summer \"day\"\u001f/x"],"manifest":"m1","bytes":123,)"
      R"("episodes":[{"id":"e1","title":"One","manifest":"em","thumbnail":"/t/e1.png","bytes":7},)"
      R"({"id":"e2","title":1.50}],"group":{"z":1,"a":[true,null,-0]},"groupId":"g1",)"
      R"("thumbnail":"https://site.test/a.png","missing_media":2},)"
      R"("resources":{"a.json":{"sha256":")" + kDigestA + R"(","selector":"scene"},)"
      R"("b.png":{"sha256":")" + kDigestB + R"(","selector":null}},)"
      R"("objects":{")" + kDigestA + R"(":{"bytes":10,"mediaType":"application/json"},")" + kDigestB +
      R"(":{"bytes":18446744073709551615,"mediaType":"image/png"}}}},)"
      R"("catalogs":{"gbp.jp/event":{"schema":"velmora-portable-story-v1","server":"gbp.jp","common":"",)"
      R"("packages":[]},"jp":{"schema":"velmora-story-offline-v2","server":"jp","common":")" + kDigestA +
      R"(","root_sha":")" + kDigestB + R"(","packages":[{"id":"p","title":"P","bytes":0,"episodes":[],)"
      R"("missing_media":0}]}},)"
      R"("queue":[{"server":"jp","chapter":"1001","episode":"e1","title":"T","state":"failed",)"
      R"("error":"object_digest","update":true},{"server":"intl","chapter":"9","title":"U",)"
      R"("state":"paused","update":false}],"queue_paused":true})";
  // The jobs in the text are failed and paused on purpose. A downloading job would be read back as
  // queued, and the written text would then differ from the input.
  auto library = parse_library(text);
  ASSERT_TRUE(library) << library.error();
  EXPECT_EQ(library_document(*library), text);
}

// Empty members of an episode, a package or a job vanish from the text, but zero and false are
// still written, as "bytes":0, "missing_media":0 and "update":false show. The four top-level
// records differ: when empty they are written as null.
TEST(LibraryDocument, OptionalMembersAreLeftOutNotNull) {
  Library library;
  Chapter chapter;
  chapter.server = "jp";
  chapter.release_id = "r";
  chapter.package.id = "1";
  chapter.package.title = Json("t");
  chapter.package.episodes.push_back(Episode{"e", Json("E"), {}, {}, {}});
  library.chapters.emplace("jp/1", chapter);
  library.queue.push_back(DownloadJob{{"jp", "1", {}}, "T", DownloadState::queued, {}, false});
  EXPECT_EQ(library_document(library),
            R"({"active":null,"previous":null,"pending":null,"rejected":null,"chapters":{"jp/1":)"
            R"({"server":"jp","releaseId":"r","package":{"id":"1","title":"t","bytes":0,"episodes":)"
            R"([{"id":"e","title":"E"}],"missing_media":0},"resources":{},"objects":{}}},"catalogs":{},)"
            R"("queue":[{"server":"jp","chapter":"1","title":"T","state":"queued","update":false}],)"
            R"("queue_paused":false})");
}

TEST(LibraryDocument, MapsAreWrittenInByteOrder) {
  Library library;
  // The keys go in out of order, so the order in the text cannot come from the order of insertion.
  for (const char* key : {"b", "\xc3\xa9", "B", "a/1"}) {
    Catalog catalog;
    catalog.server = key;
    library.catalogs.emplace(key, catalog);
  }
  // Each catalog's server has the same text as its key. The searches below include the colon so
  // that they find the key and not the server value.
  const std::string text = library_document(library);
  // "B" < "a/1" < "b" < "é" (0xC3 above every ASCII byte).
  EXPECT_LT(text.find(R"("B":)"), text.find(R"("a/1":)"));
  EXPECT_LT(text.find(R"("a/1":)"), text.find(R"("b":)"));
  // This literal is not a raw string because the \x escapes must turn into the two UTF-8 bytes.
  EXPECT_LT(text.find(R"("b":)"), text.find("\"\xc3\xa9\":"));
}

// One input for parse_library and what must come of it. A check runs only after a successful read,
// so it may use the Library without testing for an error.
struct ReadCase {
  const char* label;
  std::string text;
  // None: the read must fail (the loader then gives the empty library).
  std::function<void(const Library&)> check;
};

TEST(LibraryReading, EdgeCases) {
  // The fragment has no braces, so a row can add a state, an error or a repeated member to it.
  const std::string job = R"("server":"jp","chapter":"1","title":"T")";
  const std::string chapter = R"({"server":"jp","releaseId":"r","package":{"id":"1","title":"t","bytes":0,)"
                              R"("episodes":[]},"resources":{},"objects":{}})";
  // This is a successful read that yields the default library; a null check in the table means
  // that the read itself fails.
  const auto is_empty = [](const Library& l) { EXPECT_EQ(l, Library{}); };
  // Records may come as arrays with members by position. The library may stop early, even at [],
  // but a ninth element fails; a chapter needs its five, and a job must be an object. A repeated
  // member of a record fails, while a repeated map key keeps the later value, and the earlier one
  // need not even be a valid chapter. Null is accepted for players but not for chapters or
  // queue_paused.
  const std::vector<ReadCase> cases = {
      {"empty file", "", nullptr},
      {"only white space", " \t\r\n ", nullptr},
      {"only null", "null", nullptr},
      {"a string", R"("x")", nullptr},
      {"empty array", "[]", is_empty},
      {"empty object", " {} \n", is_empty},
      {"three elements: a player and two nulls", "[" + player_json(kDigestA) + ",null,null]",
       [](const Library& l) {
         // A failed ASSERT leaves only this lambda, which is enough to keep the next line from
         // reading an absent player.
         ASSERT_TRUE(l.active);
         EXPECT_EQ(l.active->sha256, kDigestA);
         EXPECT_FALSE(l.previous);
         EXPECT_FALSE(l.pending);
         EXPECT_TRUE(l.chapters.empty());
         EXPECT_FALSE(l.queue_paused);
       }},
      {"eight elements", R"([null,null,null,null,{},{},[],true])", [](const Library& l) { EXPECT_TRUE(l.queue_paused); }},
      {"nine elements", R"([null,null,null,null,{},{},[],false,null])", nullptr},
      {"text after the value", "{} x", nullptr},
      {"downloading comes back queued, paused and failed keep state and error",
       R"({"queue":[{)" + job + R"(,"state":"downloading"},{)" + job + R"(,"state":"paused","error":"e1"},{)" + job +
           R"(,"state":"failed","error":"e2"}]})",
       [](const Library& l) {
         // The size is checked first because operator[] on the queue does no bounds check.
         ASSERT_EQ(l.queue.size(), 3u);
         EXPECT_EQ(l.queue[0].state, DownloadState::queued);
         EXPECT_EQ(l.queue[1].state, DownloadState::paused);
         EXPECT_EQ(l.queue[1].error, "e1");
         EXPECT_EQ(l.queue[2].state, DownloadState::failed);
         EXPECT_EQ(l.queue[2].error, "e2");
       }},
      {"state as an object with one null member", R"({"queue":[{)" + job + R"(,"state":{"paused":null}}]})",
       [](const Library& l) { EXPECT_EQ(l.queue.at(0).state, DownloadState::paused); }},
      {"state object with a value", R"({"queue":[{)" + job + R"(,"state":{"paused":1}}]})", nullptr},
      {"unknown state name", R"({"queue":[{)" + job + R"(,"state":"done"}]})", nullptr},
      {"job without update", R"({"queue":[{)" + job + R"(,"state":"queued","episode":null}]})",
       [](const Library& l) {
         // A missing update reads as false, and an episode given as null reads the same as one
         // left out.
         EXPECT_FALSE(l.queue.at(0).update);
         EXPECT_FALSE(l.queue.at(0).target.episode);
       }},
      {"job without title", R"({"queue":[{"server":"jp","chapter":"1","state":"queued"}]})", nullptr},
      {"job without chapter", R"({"queue":[{"server":"jp","title":"T","state":"queued"}]})", nullptr},
      {"job with title twice", R"({"queue":[{)" + job + R"(,"title":"U","state":"queued"}]})", nullptr},
      {"job with server twice", R"({"queue":[{)" + job + R"(,"server":"intl","state":"queued"}]})", nullptr},
      {"job in array form", R"({"queue":[["jp","1",null,"T","queued",null,false]]})", nullptr},
      {"job members beside the target are ignored", R"({"queue":[{)" + job + R"(,"state":"queued","x":[1]}]})",
       [](const Library& l) { EXPECT_EQ(l.queue.size(), 1u); }},
      {"chapters twice", R"({"chapters":{},"chapters":{}})", nullptr},
      {"chapter key twice keeps the later",
       R"({"chapters":{"jp/1":{"bad":true},"jp/1":)" + chapter + "}}",
       [](const Library& l) { EXPECT_EQ(l.chapters.at("jp/1").release_id, "r"); }},
      {"chapters null", R"({"chapters":null})", nullptr},
      {"chapter without objects", R"({"chapters":{"jp/1":{"server":"jp","releaseId":"r","package":)"
                                  R"({"id":"1","title":"t","bytes":0,"episodes":[]},"resources":{}}}})",
       nullptr},
      {"chapter as an array of five", R"({"chapters":{"jp/1":["jp","r",["1","t","",0,[],null,null,null],{},{}]}})",
       [](const Library& l) { EXPECT_EQ(l.chapters.at("jp/1").package.missing_media, 0u); }},
      {"chapter as an array of four", R"({"chapters":{"jp/1":["jp","r",["1","t","",0,[]],{}]}})", nullptr},
      {"unknown top-level keys are skipped", R"({"future":{"deep":[1,2]},"queue_paused":true})",
       [](const Library& l) { EXPECT_TRUE(l.queue_paused); }},
      {"key case matters", R"({"Queue_paused":7})", is_empty},
      {"queue_paused null", R"({"queue_paused":null})", nullptr},
      {"player without bytes", R"({"active":{"schema":"s","version":"v","sha256":"x"}})", nullptr},
      {"player with negative bytes", R"({"pending":{"schema":"s","version":"v","sha256":"x","bytes":-1}})", nullptr},
      {"rejected as a number", R"({"rejected":5})", nullptr},
      {"queue as an object", R"({"queue":{}})", nullptr},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.label);
    auto library = parse_library(c.text);
    if (!c.check) {
      // The message is built only when the check fails, which is when library does hold a value,
      // so reading it there is valid.
      EXPECT_FALSE(library) << library_document(*library);
      // A refused text has no Library to hand to a check, so the loop must go on before the lines
      // below read one.
      continue;
    }
    ASSERT_TRUE(library) << library.error();
    c.check(*library);
  }
}

// Unknown members are accepted but not stored, so text that holds them does not survive a read and
// a write unchanged.
TEST(LibraryReading, UnknownKeysVanishAtTheNextWrite) {
  auto library = parse_library(R"({"future":1,"queue_paused":true})");
  ASSERT_TRUE(library);
  EXPECT_EQ(library_document(*library).find("future"), std::string::npos);
}

TEST(LibraryReading, EmptyManifestAndNullGroupAreLeftOutAndReadBack) {
  auto library = parse_library(R"({"chapters":{"jp/1":{"server":"jp","releaseId":"r","package":)"
                               R"({"id":"1","title":"t","manifest":"","bytes":0,"episodes":[],"group":null},)"
                               R"("resources":{},"objects":{}}}})");
  ASSERT_TRUE(library) << library.error();
  const std::string text = library_document(*library);
  EXPECT_EQ(text.find("manifest"), std::string::npos);
  EXPECT_EQ(text.find("group"), std::string::npos);
  // The written text lacks both members and still parses to an equal Library: once read, an empty
  // manifest or a null group cannot be told from a missing one.
  EXPECT_EQ(parse_library(text).value(), *library);
}

// root() names a folder that the fixture does not create, so a test can start without it. Tests
// that need it write files below "offline-stories".
class LibraryLoad : public ::testing::Test {
 protected:
  testing::TempDir dir;
  fs::path root() const { return dir / "offline-stories"; }
};

// Loading only looks: a first start without any stored stories must not leave a folder behind.
TEST_F(LibraryLoad, MissingRootGivesEmptyLibraryAndCreatesNothing) {
  EXPECT_EQ(load_library(root()), Library{});
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(LibraryLoad, ReadsAValidFileWithoutRewritingIt) {
  const std::string text = R"({"queue":[{"server":"jp","chapter":"1","title":"T","state":"downloading"}]})";
  dir.write("offline-stories/library.json", text);
  const Library library = load_library(root());
  ASSERT_EQ(library.queue.size(), 1u);
  EXPECT_EQ(library.queue[0].state, DownloadState::queued);
  // The change from downloading to queued is made in memory only; the file keeps its old state
  // text until a library is saved.
  EXPECT_EQ(read_file(root() / "library.json").value(), text);
}

// Finds the documents set aside, by their name prefix. The root must exist, since this form of
// directory_iterator throws otherwise. The order of the result is unspecified, so callers check
// that there is one entry before they look at it.
std::vector<fs::path> kept_libraries(const fs::path& root) {
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.path().filename().string().starts_with("library.unreadable-")) kept.push_back(entry.path());
  }
  return kept;
}

// Runs both clean-ups the way a save's caller does, under the library lock.
void prune_all(OfflineState& state) {
  // The named lock lives to the end of the function, so both clean-ups judge by the same library
  // and nothing can change it between them.
  auto library = state.library.lock();
  prune_objects(state, *library);
  prune_player_dirs(state, *library);
}

TEST_F(LibraryLoad, UnreadableFileIsKeptAsideAndHoldsTheCleanUpsUntilALibraryIsSaved) {
  // A library written by a newer version (a state this one does not know) still owns the
  // stored objects: until a library is saved here, losing the document must not lose them.
  const std::string text = R"({"chapters":{"jp/1":{"server":"jp","releaseId":"r","package":)"
                           R"({"id":"1","title":"t","bytes":0,"episodes":[]},"resources":{},"objects":)"
                           R"({")" + kDigestA + R"(":{"bytes":1,"mediaType":"image/png"}}}},)"
                           R"("queue":[{"server":"jp","chapter":"2","title":"T","state":"verifying"}]})";
  // Only the job's state is unknown, yet the whole document is refused. The chapter's claim on the
  // object under kDigestA is therefore missing from the loaded library.
  dir.write("offline-stories/library.json", text);
  dir.write("offline-stories/objects/" + kDigestA, "x");
  // No record in the document names this player, so its folder survives the first clean-up only
  // because of the hold.
  dir.make_dir("offline-stories/players/" + kDigestB);

  {
    OfflineState state(root(), load_library(root()));
    // The loaded library looks just like that of a first start. Without the hold, the clean-ups
    // would find nothing listed and remove the stored object.
    EXPECT_EQ(*state.library.lock(), Library{});
    EXPECT_TRUE(unreadable_library_holds_cleanup(root()));
    prune_all(state);
  }
  EXPECT_TRUE(fs::exists(root() / "objects" / kDigestA));
  EXPECT_TRUE(fs::exists(root() / "players" / kDigestB));

  // The next start finds no library file, and the hold still stands.
  OfflineState state(root(), load_library(root()));
  // The hold outlives the first OfflineState because it is judged from the root path alone, not
  // from anything kept in memory.
  prune_all(state);
  EXPECT_TRUE(fs::exists(root() / "objects" / kDigestA));

  // A library saved after the unreadable one is the one in force: the clean-ups run again,
  // while the kept document stays for a recovery by hand.
  ASSERT_TRUE(save_library(state, *state.library.lock()));
  EXPECT_FALSE(unreadable_library_holds_cleanup(root()));
  prune_all(state);
  // The saved library is empty and lists neither the object nor the player, so both go as soon as
  // the hold ends.
  EXPECT_FALSE(fs::exists(root() / "objects" / kDigestA));
  EXPECT_FALSE(fs::exists(root() / "players" / kDigestB));
  EXPECT_EQ(read_file(root() / "library.json").value(), kEmptyDocument);

  const auto kept = kept_libraries(root());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].extension(), ".json");
  // The kept copy has the bytes of the original, including the state that could not be read.
  EXPECT_EQ(read_file(kept[0]).value(), text);
}

TEST_F(LibraryLoad, OnlyTheNewestUnreadableFileIsKept) {
  // Three in one second: the names differ by a counter, and only the last one stays.
  for (const char* text : {"{", "[", "nul"}) {
    // Each text breaks off too early to be valid JSON, so each load sets a file aside. The next
    // round writes library.json afresh.
    dir.write("offline-stories/library.json", text);
    (void)load_library(root());
  }
  const auto kept = kept_libraries(root());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_file(kept[0]).value(), "nul");
  // Dropping the older copies must not end the hold; the one that stays is enough to keep it.
  EXPECT_TRUE(unreadable_library_holds_cleanup(root()));
}

// A plain string serves every locale. An array is read by the locale's position, with "en" at
// index 1 and an unknown locale at index 0. If that element is missing, empty or not a string, the
// first non-empty string is used: in ["",5,"","x"] the empty strings and the number are passed
// over and "x" is left. Other kinds of value give an empty text.
TEST(LocalizedText, Table) {
  struct Row {
    const char* label;
    const char* title;
    const char* locale;
    const char* expected;
  };
  // The titles are JSON text, not plain titles, so a string needs its own quotes inside the raw
  // literal.
  const Row rows[] = {
      {"second element for en", R"(["ja","en"])", "en", "en"},
      {"first element for an unknown locale", R"(["ja","en"])", "fr", "ja"},
      {"empty element falls back to the first non-empty", R"(["",5,"","x"])", "zh-TW", "x"},
      {"index past the end falls back", R"(["a"])", "ko", "a"},
      {"locale case matters", R"(["a","b"])", "EN", "a"},
      {"empty array", "[]", "en", ""},
      {"null", "null", "en", ""},
      {"number", "3", "en", ""},
      {"object", R"({"en":"x"})", "en", ""},
      {"string for every locale", R"("s")", "ko", "s"},
      {"empty string stays empty", R"("")", "ja", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // value() does not expect a parse error here, so each title in the table must be valid JSON.
    EXPECT_EQ(localized_text(parse_json(row.title).value(), row.locale), row.expected);
  }
}

}  // namespace
}  // namespace velmora::offline
