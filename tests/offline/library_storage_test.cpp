/*
 * Runs library saves and the two pruning functions against a temporary offline root and checks
 * what is left on disk. The save tests block or cut short the write to library.writing, then
 * compare library.json byte for byte with its earlier content. The pruning tests lay out folders
 * and files by hand and build a library and an open session that refer to some of them. They
 * prune, clear the session and prune again, so entries kept only by the session must then go. The
 * fixture's root folder does not exist until a test writes into it.
 */
#include "app/src/offline/library_storage.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <system_error>

#include "base/crypto.hpp"
#include "base/files.hpp"
#include "tests/offline/offline_fixture.hpp"

namespace velmora::offline {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

TEST(SaveLibrary, CreatesTheRootAndAFailedRenameLeavesTheOldFile) {
  OfflineRoot root;
  Library library;
  ASSERT_TRUE(save_library(*root.state, library));
  EXPECT_TRUE(fs::exists(root.root() / "library.json"));
  const std::string before = read_file(root.root() / "library.json").value();

  // Changes the document, so finding the old bytes afterwards shows that the failed save replaced
  // nothing.
  library.queue_paused = true;
  // Puts a non-empty directory at the temporary file's name: it can neither be opened for writing
  // nor removed by a plain, non-recursive remove.
  root.dir.make_dir("offline-stories/library.writing/blocker");
  EXPECT_FALSE(save_library(*root.state, library));
  EXPECT_EQ(read_file(root.root() / "library.json").value(), before);
  EXPECT_TRUE(fs::is_directory(root.root() / "library.writing"));

  // A temporary file left by an earlier failed write is truncated and reused.
  fs::remove_all(root.root() / "library.writing");
  // Far longer than this library's document, so without truncation the leftover x's would follow
  // the JSON and the parse below would fail.
  root.dir.write("offline-stories/library.writing", std::string(100000, 'x'));
  ASSERT_TRUE(save_library(*root.state, library));
  EXPECT_EQ(parse_library(read_file(root.root() / "library.json").value()).value(), library);
  EXPECT_FALSE(fs::exists(root.root() / "library.writing"));
}

// A library whose document is over 2 MiB, so it reaches the file in several pieces.
Library large_library() {
  Library library;
  for (int c = 0; c < 300; ++c) {
    Chapter chapter = make_chapter();
    chapter.package.id = std::to_string(1000 + c);
    for (int r = 0; r < 40; ++r) {
      // The colon keeps the hashed texts distinct: chapter 1, resource 23 gives "1:23" and chapter
      // 12, resource 3 gives "12:3". That makes 12,000 digests of 64 characters, each held in both
      // maps.
      const std::string digest = sha256_hex(std::to_string(c) + ":" + std::to_string(r));
      chapter.resources["assets/" + std::to_string(r) + ".json"] = Reference{digest, std::nullopt};
      chapter.objects[digest] = Object{static_cast<std::uint64_t>(r), "application/json"};
    }
    // The move is only a cast until emplace builds the entry, so the key is still computed from an
    // intact chapter. Ids 1000 to 1299 differ because emplace would silently drop a chapter whose
    // key is already there.
    library.chapters.emplace(chapter_key(chapter.server, chapter.package.id), std::move(chapter));
  }
  return library;
}

// The file holds the document exactly, and a failed write keeps the old file whole.
TEST(SaveLibrary, ALargeLibraryIsWrittenInPiecesAsOneDocument) {
  OfflineRoot root;
  Library library = large_library();
  const std::string document = library_document(library);
  ASSERT_GT(document.size(), std::size_t{2} << 20);
  ASSERT_TRUE(save_library(*root.state, library));
  EXPECT_EQ(read_file(root.root() / "library.json").value(), document);
  EXPECT_FALSE(fs::exists(root.root() / "library.writing"));

  library.queue_paused = true;
  root.dir.make_dir("offline-stories/library.writing/blocker");
  EXPECT_FALSE(save_library(*root.state, library));
  EXPECT_EQ(read_file(root.root() / "library.json").value(), document);
}

// Caps the size of files this process writes, as a full disk would: a write past the cap
// stores what fits, then fails with EFBIG (SIGXFSZ is ignored meanwhile).
class FileSizeCap {
 public:
  // The signal is ignored before the limit drops, since its default action would end the test
  // process. The destructor undoes the two in reverse order for the same reason.
  explicit FileSizeCap(rlim_t bytes) : old_handler_(::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &old_limit_);
    rlimit limit = old_limit_;
    // Only the soft limit is lowered. The hard limit stays as it was, so an unprivileged process
    // can raise the soft one back.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // A copy would restore the old limit when destroyed, while the original was still meant to hold
  // the cap.
  FileSizeCap(const FileSizeCap&) = delete;
  FileSizeCap& operator=(const FileSizeCap&) = delete;
  ~FileSizeCap() {
    ::setrlimit(RLIMIT_FSIZE, &old_limit_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_limit_{};
  sighandler_t old_handler_;
};

// A write that fails after the first piece reached the file fails the save with the
// system's text and leaves the old file; the next save replaces it.
TEST(SaveLibrary, AWriteFailingOnALaterPieceFailsTheSaveAndKeepsTheOldFile) {
  const Library library = large_library();
  const std::string document = library_document(library);
  const std::string too_large = io_error_to_string(std::error_code(EFBIG, std::system_category()));
  const struct {
    const char* label;
    // The largest size in bytes a file may reach. The first case is 1,572,864, below the 2,097,152
    // that the document exceeds; the second lets everything through but one byte.
    std::size_t cap;
  } cases[] = {
      {"the second piece", (std::size_t{3} << 20) / 2},
      {"the last piece's last byte", document.size() - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    OfflineRoot root;
    ASSERT_TRUE(save_library(*root.state, Library{}));
    const std::string before = read_file(root.root() / "library.json").value();
    // Declared outside the block so that the cap is lifted before anything is checked: it holds
    // for the whole process, including a test log written to a file.
    Result<void> saved;
    {
      FileSizeCap cap(c.cap);
      saved = save_library(*root.state, library);
    }
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), too_large);
    EXPECT_EQ(read_file(root.root() / "library.json").value(), before);
    ASSERT_TRUE(save_library(*root.state, library));
    EXPECT_EQ(read_file(root.root() / "library.json").value(), document);
  }
}

TEST(PrunePlayerDirs, KeepsEverySlotAndTheSessionAndTouchesNothingElse) {
  OfflineRoot root;
  Library library;
  library.active = make_player('a');
  library.previous = make_player('b');
  library.pending = make_player('c');
  // The library's slots hold a, b and c, the session opened below holds e, and nothing refers to
  // d.
  for (char digit : {'a', 'b', 'c', 'd', 'e'}) root.dir.make_dir("offline-stories/players/" + std::string(64, digit));
  root.dir.make_dir("offline-stories/players/installing");
  root.dir.make_dir("offline-stories/players/" + std::string(64, 'f') + ".installing");
  root.dir.write("offline-stories/players/" + std::string(64, 'f') + ".zip", "zip");
  root.dir.make_dir("offline-stories/players/" + std::string(64, 'F'));
  root.open_session(make_chapter(), make_player('e'));

  prune_player_dirs(*root.state, library);
  for (char digit : {'a', 'b', 'c', 'e'}) EXPECT_TRUE(fs::exists(root.root() / "players" / std::string(64, digit)));
  EXPECT_FALSE(fs::exists(root.root() / "players" / std::string(64, 'd')));
  // None of these names is exactly 64 lowercase hex digits, so pruning must leave them although
  // nothing refers to them.
  for (const std::string& name : {std::string("installing"), std::string(64, 'f') + ".installing",
                                 std::string(64, 'f') + ".zip", std::string(64, 'F')}) {
    EXPECT_TRUE(fs::exists(root.root() / "players" / name)) << name;
  }

  // With no session and an empty library nothing is referred to any more, so the four kept folders
  // must go.
  root.state->session.set(nullptr);
  prune_player_dirs(*root.state, Library{});
  for (char digit : {'a', 'b', 'c', 'e'}) EXPECT_FALSE(fs::exists(root.root() / "players" / std::string(64, digit)));
  EXPECT_TRUE(fs::exists(root.root() / "players" / (std::string(64, 'f') + ".zip")));
}

TEST(PruneObjects, KeepsListedAndSessionObjectsAndNonCandidates) {
  OfflineRoot root;
  const std::string kept = store_object(root.dir, "kept");
  const std::string session_only = store_object(root.dir, "session");
  const std::string orphan = store_object(root.dir, "orphan");
  std::string upper = orphan;
  // The cast to unsigned char matters because toupper is undefined for negative values; digits
  // pass through unchanged.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  root.dir.write("offline-stories/objects/" + upper, "x");
  // One character short: 63 digits instead of 64.
  root.dir.write("offline-stories/objects/" + orphan.substr(1), "x");
  root.dir.write("offline-stories/objects/" + orphan + ".part", "x");

  Library library;
  Chapter chapter = make_chapter();
  chapter.objects[kept] = Object{4, "text/plain"};
  library.chapters.emplace("jp/1001", chapter);
  // This chapter is never added to the library, so only the open session keeps its object.
  Chapter deleted = make_chapter();
  deleted.objects[session_only] = Object{7, "text/plain"};
  root.open_session(deleted, make_player('a'));

  prune_objects(*root.state, library);
  const fs::path objects = root.root() / "objects";
  EXPECT_TRUE(fs::exists(objects / kept));
  EXPECT_TRUE(fs::exists(objects / session_only));
  EXPECT_FALSE(fs::exists(objects / orphan));
  EXPECT_TRUE(fs::exists(objects / upper));
  EXPECT_TRUE(fs::exists(objects / orphan.substr(1)));
  EXPECT_TRUE(fs::exists(objects / (orphan + ".part")));

  root.state->session.set(nullptr);
  prune_objects(*root.state, library);
  EXPECT_FALSE(fs::exists(objects / session_only));
}

TEST(PruneObjects, MissingFoldersAreNoError) {
  OfflineRoot root;
  prune_objects(*root.state, Library{});
  prune_player_dirs(*root.state, Library{});
  // Pruning must not create the root either.
  EXPECT_FALSE(fs::exists(root.root()));
}

}  // namespace
}  // namespace velmora::offline
