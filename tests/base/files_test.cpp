/*
 * Checks atomic writing, reading and recursive removal of files against real folders on disk.
 * Apart from the path table at the top, each case builds a tree in its own TempDir, calls the
 * helper, and then looks at both the returned result and what is left on disk. Errors are compared
 * by their whole text, the system message followed by the errno number, so the expected strings
 * are those of Linux. The last case depends on file permissions and so does its removal in a child
 * process.
 */
#include "base/files.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/support/temp_dir.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// An extension here starts at the last dot of the file name, and a name whose only dot is its
// first character has none. So archive.tar.gz loses just .gz, while .profile keeps its whole name
// and gets .writing appended. Dots in folder names play no part.
TEST(AtomicTempPath, ReplacesTheExtensionWithWriting) {
  struct Row {
    const char* label;
    const char* target;
    const char* temp;
  };
  const Row rows[] = {
      {"extension replaced", "offline/library.json", "offline/library.writing"},
      {"bare digest gets one appended", "objects/ab12", "objects/ab12.writing"},
      {"only the last extension", "a/archive.tar.gz", "a/archive.tar.writing"},
      {"leading dot is no extension", "cfg/.profile", "cfg/.profile.writing"},
      {"hidden name with an extension", "cfg/.state.json", "cfg/.state.writing"},
      {"trailing dot", "x/name.", "x/name.writing"},
      {"dot in a folder name only", "dir.d/file", "dir.d/file.writing"},
      {"already the temporary name", "x/library.writing", "x/library.writing"},
      {"no folder", "library.json", "library.writing"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(atomic_temp_path(row.target), fs::path(row.temp)) << row.label;
  }
}

TEST(WriteFileAtomic, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  TempDir dir;
  const auto target = dir / "library.json";
  // The first text must be the longer one. If old bytes survived the second write, the file would
  // read "secondversion, longer" and not "second".
  ASSERT_TRUE(write_file_atomic(target, "first version, longer"));
  ASSERT_TRUE(write_file_atomic(target, "second"));
  EXPECT_EQ(read_file(target).value(), "second");
  // This is the name atomic_temp_path gives for library.json; if the naming rule changes, the
  // literal must change too, or the check passes without looking at the right file.
  EXPECT_FALSE(fs::exists(dir / "library.writing"));
}

TEST(WriteFileAtomic, TruncatesALeftoverTemporaryFile) {
  TempDir dir;
  // Without truncation the three new bytes would only cover "sta", and the target would read
  // "newle content from ...".
  dir.write("library.writing", "stale content from a failed write that is much longer");
  ASSERT_TRUE(write_file_atomic(dir / "library.json", "new"));
  EXPECT_EQ(read_file(dir / "library.json").value(), "new");
}

TEST(WriteFileAtomic, FailedRenameKeepsTheOldTargetAndTheTemporaryFile) {
  TempDir dir;
  // A folder in the target's place makes the final rename fail after everything was written.
  dir.write("library.json/inside.txt", "old content");
  const auto result = write_file_atomic(dir / "library.json", "new content");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Is a directory (os error 21)");
  EXPECT_EQ(read_file(dir / "library.json/inside.txt").value(), "old content");
  // A failed rename leaves the complete new content behind. The next write to the same target
  // copes with that, as the leftover test above shows.
  EXPECT_EQ(read_file(dir / "library.writing").value(), "new content");
}

TEST(WriteFileAtomic, MissingFolderFailsWithTheSystemText) {
  TempDir dir;
  // The parent folder is not created on demand, so a missing one shows up as errno 2.
  const auto result = write_file_atomic(dir / "absent/library.json", "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
}

TEST(ReadFile, ReturnsBytesOrTheErrorText) {
  TempDir dir;
  // The explicit length keeps the NUL in the middle; built from the bare literal, the string would
  // end after "a".
  const std::string binary("a\0b\xff", 4);
  dir.write("data.bin", binary);
  dir.make_dir("folder");
  EXPECT_EQ(read_file(dir / "data.bin").value(), binary);
  EXPECT_EQ(read_file(dir / "missing").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_file(dir / "folder").error(), "Is a directory (os error 21)");
}

TEST(RemoveDirAllPath, RemovesANestedTree) {
  TempDir dir;
  dir.write("tree/a.txt", "a");
  dir.write("tree/sub/deeper/b.txt", "b");
  dir.make_dir("tree/empty");
  ASSERT_TRUE(remove_dir_all_path(dir / "tree"));
  EXPECT_FALSE(fs::exists(dir / "tree"));
}

TEST(RemoveDirAllPath, RefusesWhatIsNotAFolder) {
  TempDir dir;
  dir.write("file.txt", "x");
  dir.write("real/keep.txt", "keep");
  // A check that follows links would take this one for a folder, so the row expects errno 20 for
  // the link itself, and the content behind it must survive.
  fs::create_directory_symlink(dir / "real", dir / "link");
  struct Row {
    const char* label;
    fs::path path;
    const char* error;
  };
  const Row rows[] = {
      {"nothing there", dir / "missing", "No such file or directory (os error 2)"},
      {"regular file", dir / "file.txt", "Not a directory (os error 20)"},
      {"link to a folder", dir / "link", "Not a directory (os error 20)"},
  };
  for (const auto& row : rows) {
    const auto result = remove_dir_all_path(row.path);
    ASSERT_FALSE(result) << row.label;
    EXPECT_EQ(result.error(), row.error) << row.label;
  }
  EXPECT_TRUE(fs::exists(dir / "file.txt"));
  EXPECT_EQ(read_file(dir / "real/keep.txt").value(), "keep");
}

TEST(RemoveDirAllPath, RemovesLinksInsideWithoutFollowingThem) {
  TempDir dir;
  dir.write("outside/precious.txt", "keep");
  dir.write("outside/file.txt", "keep too");
  dir.make_dir("tree");
  fs::create_directory_symlink(dir / "outside", dir / "tree/dir_link");
  fs::create_symlink(dir / "outside/file.txt", dir / "tree/file_link");
  ASSERT_TRUE(remove_dir_all_path(dir / "tree"));
  EXPECT_FALSE(fs::exists(dir / "tree"));
  EXPECT_EQ(read_file(dir / "outside/precious.txt").value(), "keep");
  EXPECT_EQ(read_file(dir / "outside/file.txt").value(), "keep too");
}

TEST(RemoveDirAllPath, StopsAtWhatCannotBeRemoved) {
  // Permissions do not stop the superuser, and CI runs as root: the removal then runs in a
  // child process as the unprivileged user "nobody", who is given the tree.
  constexpr uid_t kNobody = 65534;
  TempDir dir;
  dir.write("tree/locked/inside.txt", "x");
  dir.write("tree/plain.txt", "y");
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    // The iterator does not yield the folder it starts from, which is why dir.path() gets its own
    // chown below. lchown acts on a link itself and not on its target.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    }
    ASSERT_EQ(::chown(dir.path().c_str(), kNobody, kNobody), 0);
  }
  // Removing an entry needs write permission on the folder that holds it. With read and execute
  // only, "locked" can be listed and entered, but inside.txt cannot be unlinked, which gives errno
  // 13.
  fs::permissions(dir / "tree/locked", fs::perms::owner_read | fs::perms::owner_exec);

  // In this style the child starts the test binary afresh and runs this test from its beginning,
  // so the setup above runs in both processes.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Order matters when giving up root: supplementary groups and group ids go first, because after
  // setresuid the process no longer has the right to change them. Setting the real, effective and
  // saved ids leaves no way back to root.
  EXPECT_EXIT(
      {
        if (as_root && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                        ::setresuid(kNobody, kNobody, kNobody) != 0)) {
          std::fputs("cannot become nobody\n", stderr);
          // Code 2 marks a child that could not switch user, code 1 a wrong removal result; both
          // fail the expected exit code 0.
          std::_Exit(2);
        }
        const auto result = remove_dir_all_path(dir / "tree");
        if (result) {
          std::fputs("removal reported success\n", stderr);
          std::_Exit(1);
        }
        if (result.error() != "Permission denied (os error 13)") {
          std::fprintf(stderr, "error text: %s\n", result.error().c_str());
          std::_Exit(1);
        }
        std::_Exit(fs::exists(dir / "tree/locked/inside.txt") ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(fs::exists(dir / "tree/locked/inside.txt")) << "what could not be removed stays";
}

}  // namespace
}  // namespace velmora
