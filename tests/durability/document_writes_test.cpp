// Kill -9 and failing disks: the program's document writers run in a child process that is
// killed with SIGKILL at random points, or whose file-size limit makes write() fail partway
// (a full disk, without root). Every document must then read back, through the program's
// own readers, as its old or its new version: never corrupt, never missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/src/offline/library_file.hpp"
#include "app/src/offline/library_storage.hpp"
#include "app/src/offline/offline_state.hpp"
#include "app/src/offline_queue/queue_model.hpp"
#include "app/src/pages/site_origins.hpp"
#include "app/src/shell/preferences.hpp"
#include "app/src/shell/site_origin.hpp"
#include "base/crypto.hpp"
#include "base/files.hpp"
#include "core/src/accounts/account_store.hpp"
#include "core/src/saves/account_document.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using offline::DownloadJob;
using offline::DownloadState;
using offline::Library;
using offline::OfflineState;

constexpr int kKills = 300;
constexpr std::string_view kProfileId = "51234567890";
constexpr std::size_t kPadding = 32 * 1024;  // so a write takes long enough to be cut

enum Doc : std::size_t {
  library_file,
  account_file,
  preferences_file,
  site_origin_file,
  download_queue,
  kDocCount
};
constexpr std::array<const char*, kDocCount> kDocNames = {"library", "account", "preferences", "site origin",
                                                          "download queue"};

// The library with version `v`: one chapter naming it, and enough objects to weigh.
Library library_version(int v) {
  Library library;
  offline::Chapter chapter;
  chapter.server = "jp";
  chapter.package.id = "e1";
  chapter.release_id = "v" + std::to_string(v);
  for (int i = 0; i < 600; ++i)
    chapter.objects[sha256_hex(std::to_string(i))] = offline::Object{1, "image/png"};
  library.chapters.emplace("jp/e1", std::move(chapter));
  return library;
}

// The download queue with version `v`: every job's title names it.
Library queue_version(int v) {
  Library library;
  for (int i = 0; i < 300; ++i) {
    library.queue.push_back(DownloadJob{{"jp", "c" + std::to_string(i), "e1"},
                                        std::to_string(v),
                                        DownloadState::queued,
                                        std::nullopt,
                                        false});
  }
  return library;
}

// The account with version `v`: its cache document holds it and is newer than the last one.
GameAccount account_version(int v) {
  GameAccount account;
  account.profileId = std::string(kProfileId);
  account.name = "Player";
  JsonObject cache;
  cache.set("round", Json(v));
  cache.set("pad", Json(std::string(kPadding, 'c')));
  account.documents[DocumentKind::cache] =
      StoredDocument{std::move(cache), UtcTime{std::chrono::milliseconds(1000 + v)}};
  return account;
}

std::optional<int> parse_version(std::string_view text) {
  int value = 0;
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The documents of one data folder, written and read as the program does.
class Documents {
 public:
  explicit Documents(fs::path dir) : dir_(std::move(dir)) {}

  [[nodiscard]] fs::path offline_root() const { return dir_ / "offline-stories"; }
  [[nodiscard]] fs::path queue_root() const { return dir_ / "queue" / "offline-stories"; }
  [[nodiscard]] fs::path accounts() const { return dir_ / "accounts"; }

  /// The file each writer replaces.
  [[nodiscard]] fs::path file(Doc doc) const {
    switch (doc) {
      case library_file:
        return offline_root() / offline::kLibraryFileName;
      case account_file:
        return accounts() / account_file_name(account_version(0));
      case preferences_file:
        return dir_ / shell::kPreferencesFile;
      case site_origin_file:
        return dir_ / shell::kSiteOriginFile;
      default:
        return queue_root() / offline::kLibraryFileName;
    }
  }

  /// Writes version `v` of `doc` through the program's writer. The preferences writer
  /// reports no failure; the origin's reports only that it stored nothing.
  Result<void> write(Doc doc, int v) {
    switch (doc) {
      case library_file: {
        OfflineState state(offline_root(), Library{});
        return offline::save_library(state, library_version(v));
      }
      case account_file: {
        AccountStore store(accounts());
        auto saved = save_account(store, account_version(v));
        if (!saved) return fail(saved.error());
        return {};
      }
      case preferences_file:
        shell::set_preference(preferences_lock_, dir_, "round", Json(v));
        return {};
      case site_origin_file:
        if (!shell::choose_origin(dir_, SITE_ORIGINS[static_cast<std::size_t>(v) % 2]))
          return fail("not stored");
        return {};
      default: {
        // A queue change saved by the change rule; a failed save puts the queue back.
        OfflineState state(queue_root(), Library{});
        Library library = queue_version(v);
        const offline::QueueSnapshot before = offline::take_queue_snapshot(queue_version(v - 1));
        auto saved = offline::save_queue_change(state, library, before);
        if (!saved && !offline::jobs_equal(library.queue, before.queue)) return fail("queue not put back");
        return saved;
      }
    }
  }

  /// Reads `doc` through the program's reader: the version it holds (for the site origin,
  /// its parity), or none when the document is missing, damaged or not one the writer made.
  [[nodiscard]] std::optional<int> read(Doc doc) const {
    switch (doc) {
      case library_file: {
        const Library library = offline::load_library(offline_root());
        // A damaged file would have been kept aside and read as the empty library.
        if (offline::unreadable_library_holds_cleanup(offline_root())) return std::nullopt;
        auto found = library.chapters.find("jp/e1");
        if (found == library.chapters.end() || found->second.objects.size() != 600) return std::nullopt;
        if (!found->second.release_id.starts_with("v")) return std::nullopt;
        return parse_version(std::string_view(found->second.release_id).substr(1));
      }
      case account_file: {
        AccountStore store(accounts());
        auto listed = store.accounts();
        if (!listed || listed->size() != 1) return std::nullopt;  // a leftover temporary file is no account
        const auto& documents = listed->front().documents;
        auto cache = documents.find(DocumentKind::cache);
        if (cache == documents.end()) return std::nullopt;
        const Json* pad = cache->second.data.find("pad");
        const Json* round = cache->second.data.find("round");
        if (pad == nullptr || pad->if_string() == nullptr || pad->if_string()->size() != kPadding)
          return std::nullopt;
        if (round == nullptr || !round->if_i64()) return std::nullopt;
        return static_cast<int>(*round->if_i64());
      }
      case preferences_file: {
        const Json stored = shell::load_preferences(dir_);
        const Json* notes = stored.find("notes");
        const Json* round = stored.find("round");
        if (notes == nullptr || notes->if_string() == nullptr || notes->if_string()->size() != kPadding) {
          return std::nullopt;
        }
        if (round == nullptr || !round->if_i64()) return std::nullopt;
        return static_cast<int>(*round->if_i64());
      }
      case site_origin_file: {
        const auto origin = shell::remembered_origin(dir_);
        if (!origin) return std::nullopt;
        return *origin == SITE_ORIGINS[0] ? 0 : 1;
      }
      default: {
        const Library library = offline::load_library(queue_root());
        if (offline::unreadable_library_holds_cleanup(queue_root())) return std::nullopt;
        if (library.queue.size() != 300) return std::nullopt;
        for (const DownloadJob& job : library.queue) {
          if (job.title != library.queue.front().title) return std::nullopt;
        }
        return parse_version(library.queue.front().title);
      }
    }
  }

  /// True when what `read` gave is version `v`.
  static bool is_version(Doc doc, int found, int v) {
    return doc == site_origin_file ? found == v % 2 : found == v;
  }

  /// Creates the documents at version 0; the preferences also hold a large key no round
  /// changes.
  void create() {
    shell::set_preference(preferences_lock_, dir_, "notes", Json(std::string(kPadding, 'n')));
    ASSERT_TRUE(create_accounts_folder(accounts()));
    for (std::size_t doc = 0; doc < kDocCount; ++doc)
      ASSERT_TRUE(write(static_cast<Doc>(doc), 0)) << kDocNames[doc];
  }

  /// Temporary files of the atomic writes anywhere in the folder.
  [[nodiscard]] std::vector<fs::path> temporary_files() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (entry.path().extension() == ".writing") found.push_back(entry.path());
    }
    return found;
  }

 private:
  fs::path dir_;
  std::mutex preferences_lock_;
};

/// Forks a child that runs `body` and then waits to be killed (`linger`) or exits.
template <class Body>
pid_t start_child(Body body, bool linger) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    if (linger) {
      for (;;) ::pause();
    }
    ::_exit(0);
  }
  return pid;
}

int wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST(DocumentWrites, SurviveKillNineAtAnyPoint) {
  testing::TempDir dir;
  Documents docs(dir.path());
  ASSERT_NO_FATAL_FAILURE(docs.create());
  std::array<int, kDocCount> held{};  // the version each document holds

  // One undisturbed child sets the span in which the kills fall.
  const auto started = std::chrono::steady_clock::now();
  const pid_t first = start_child(
      [&] {
        for (std::size_t doc = 0; doc < kDocCount; ++doc) (void)docs.write(static_cast<Doc>(doc), 1);
      },
      false);
  const int first_status = wait_child(first);
  ASSERT_TRUE(WIFEXITED(first_status) && WEXITSTATUS(first_status) == 0);
  const auto span =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  for (std::size_t doc = 0; doc < kDocCount; ++doc) {
    ASSERT_EQ(docs.read(static_cast<Doc>(doc)), 1) << kDocNames[doc];  // the origin's parity is 1 too
    held[doc] = 1;
  }

  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int64_t> delay(0, span.count() * 11 / 10);
  int kills = 0, cut_mid_write = 0, checked = 0, old_versions = 0, new_versions = 0, lost = 0,
      left_temporary = 0;
  for (int round = 0; round < kKills; ++round) {
    const int next = round + 2;
    const pid_t child = start_child(
        [&] {
          for (std::size_t doc = 0; doc < kDocCount; ++doc) (void)docs.write(static_cast<Doc>(doc), next);
        },
        true);
    ASSERT_GT(child, 0);
    // The delay is the point of the kill, drawn across the writes' whole span.
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    const int status = wait_child(child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ++kills;

    bool all_new = true;
    for (std::size_t doc = 0; doc < kDocCount; ++doc) {
      const auto found = docs.read(static_cast<Doc>(doc));
      ++checked;
      if (found && Documents::is_version(static_cast<Doc>(doc), *found, next)) {
        held[doc] = next;
        ++new_versions;
      } else if (found && Documents::is_version(static_cast<Doc>(doc), *found, held[doc])) {
        ++old_versions;
        all_new = false;
      } else {
        ++lost;
        ADD_FAILURE() << kDocNames[doc] << " neither old nor new after kill " << kills << " (seed " << seed
                      << ")";
      }
    }
    cut_mid_write += all_new ? 0 : 1;
    // A temporary file a kill leaves is passed over by every reader (checked above) and
    // emptied and reused by the next write of its document.
    left_temporary += docs.temporary_files().empty() ? 0 : 1;
  }

  // A later start writes every document once more: nothing temporary remains.
  const pid_t last = start_child(
      [&] {
        for (std::size_t doc = 0; doc < kDocCount; ++doc) (void)docs.write(static_cast<Doc>(doc), kKills + 2);
      },
      false);
  const int last_status = wait_child(last);
  ASSERT_TRUE(WIFEXITED(last_status) && WEXITSTATUS(last_status) == 0);
  for (std::size_t doc = 0; doc < kDocCount; ++doc) {
    const auto found = docs.read(static_cast<Doc>(doc));
    ASSERT_TRUE(found) << kDocNames[doc];
    EXPECT_TRUE(Documents::is_version(static_cast<Doc>(doc), *found, kKills + 2)) << kDocNames[doc];
  }
  EXPECT_TRUE(docs.temporary_files().empty());

  std::cout << "kills made: " << kills << " (" << cut_mid_write << " before every write had finished), "
            << "documents checked: " << checked << " (old " << old_versions << ", new " << new_versions
            << "), lost or damaged: " << lost << ", kills that left a temporary file: " << left_temporary
            << ", kill span " << span.count() << " us, seed " << seed << "\n";
  EXPECT_EQ(kills, kKills);
  EXPECT_EQ(lost, 0);
  EXPECT_GT(cut_mid_write, 0) << "no kill fell inside the writes";
  EXPECT_GT(left_temporary, 0) << "no kill left a temporary file for the readers to pass over";
}

TEST(DocumentWrites, AWriteThatFailsPartwayGivesItsErrorAndKeepsTheOldDocument) {
  testing::TempDir dir;
  Documents docs(dir.path());
  ASSERT_NO_FATAL_FAILURE(docs.create());

  // The child's file-size limit stops each write halfway through the document, as a full
  // disk does: write() returns what fitted, then fails with EFBIG (SIGXFSZ is ignored).
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = start_child(
      [&] {
        ::close(pipe_fds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        for (std::size_t doc = 0; doc < kDocCount; ++doc) {
          const auto size = fs::file_size(docs.file(static_cast<Doc>(doc)));
          rlimit limit{};
          ::getrlimit(RLIMIT_FSIZE, &limit);
          limit.rlim_cur = std::max<rlim_t>(1, size / 2);
          ::setrlimit(RLIMIT_FSIZE, &limit);
          auto written = docs.write(static_cast<Doc>(doc), 1);
          const std::string line = (written ? std::string("ok") : written.error()) + "\n";
          (void)::write(pipe_fds[1], line.data(), line.size());
        }
      },
      false);
  ::close(pipe_fds[1]);
  std::string reported;
  char buffer[512];
  for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    ASSERT_GT(got, 0);
    reported.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  const int status = wait_child(child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const std::string too_large = io_error_to_string(std::error_code(EFBIG, std::system_category()));
  // Library, account and queue give the system's text; the origin's writer says it stored
  // nothing; the preferences writer reports no failure.
  EXPECT_EQ(reported, too_large + "\n" + too_large + "\nok\nnot stored\n" + too_large + "\n");
  for (std::size_t doc = 0; doc < kDocCount; ++doc) {
    EXPECT_EQ(docs.read(static_cast<Doc>(doc)), 0) << kDocNames[doc] << " lost its old version";
  }
  // The half-written temporary files stay until the next write of their document, which
  // empties and replaces them.
  EXPECT_FALSE(docs.temporary_files().empty());
  for (std::size_t doc = 0; doc < kDocCount; ++doc)
    ASSERT_TRUE(docs.write(static_cast<Doc>(doc), 1)) << kDocNames[doc];
  for (std::size_t doc = 0; doc < kDocCount; ++doc) {
    EXPECT_TRUE(
        Documents::is_version(static_cast<Doc>(doc), docs.read(static_cast<Doc>(doc)).value_or(-1), 1))
        << kDocNames[doc];
  }
  EXPECT_TRUE(docs.temporary_files().empty());
}

}  // namespace
}  // namespace velmora
