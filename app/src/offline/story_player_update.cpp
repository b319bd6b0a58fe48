#include "app/src/offline/story_player_update.hpp"

#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "app/src/offline/fetch_document.hpp"
#include "app/src/offline/library_storage.hpp"
#include "app/src/offline/object_download.hpp"
#include "app/src/offline/player_archive.hpp"
#include "app/src/offline/player_manifest.hpp"
#include "base/files.hpp"

namespace velmora::offline {
namespace {

namespace fs = std::filesystem;

enum class InPlace { no, yes, rejected };

/// Whether the offered version needs no work: rejected before, or the active or pending
/// version with its start page present. Takes the library lock.
InPlace offered_in_place(OfflineState& state, const Player& offered, const fs::path& dir) {
  auto library = state.library.lock();
  if (library->rejected == offered.sha256) return library->active ? InPlace::yes : InPlace::rejected;
  std::error_code error;
  const bool has_start_page = fs::is_regular_file(dir / "index.html", error);
  const bool named = (library->active && library->active->sha256 == offered.sha256) ||
                     (library->pending && library->pending->sha256 == offered.sha256);
  return has_start_page && named ? InPlace::yes : InPlace::no;
}

/// Records `offered` as the pending player and saves the library; a failed save puts the old
/// pending player back. Takes the library lock; blocking.
Result<void> record_pending_player(OfflineState& state, Player offered) {
  auto library = state.library.lock();
  std::optional<Player> old_pending = std::exchange(library->pending, std::move(offered));
  if (auto saved = save_library(state, *library); !saved) {
    library->pending = std::move(old_pending);
    return saved;
  }
  prune_player_dirs(state, *library);
  return {};
}

/// Marks a version as being installed for as long as it lives, so that a clean-up of the
/// player folders on another task keeps that version's folder until it is recorded.
class InstallingMark {
 public:
  InstallingMark(OfflineState& state, const std::string& sha256) : state_(state) {
    state_.installing_player.set(sha256);
  }
  InstallingMark(const InstallingMark&) = delete;
  InstallingMark& operator=(const InstallingMark&) = delete;
  ~InstallingMark() { state_.installing_player.set(std::nullopt); }

 private:
  OfflineState& state_;
};

/// Runs the unpack on the blocking pool; a job that throws ends with the exception's text.
Task<Result<void>> unpack(fs::path dir, fs::path archive) {
  auto job = [dir = std::move(dir), archive = std::move(archive)] { return install_player_task(dir, archive); };
  try {
    co_return co_await run_blocking(std::move(job));
  } catch (const std::exception& error) {
    co_return fail(error.what());
  }
}

}  // namespace

Task<Result<void>> update_story_player(std::shared_ptr<OfflineState> state, HttpClient client,
                                       std::string site_origin, std::shared_ptr<Transfer> transfer) {
  const std::string base = site_origin + "/downloads/story-player";
  std::string manifest_url = base + "/v1/latest.json";
  // Each task is made before it is awaited: GCC 12 destroys the argument temporaries of a
  // call written inside a co_await expression twice.
  auto fetch = fetch_document(client, std::move(manifest_url), std::nullopt);
  auto body = co_await std::move(fetch);
  if (!body) co_return fail(body.error());

  auto key = parse_player_manifest_key(state->options.player_manifest_key);
  if (!key) co_return fail(key.error());
  auto offered = read_signed_player(*body, *key);
  if (!offered) co_return fail(offered.error());

  const fs::path players = state->root / "players";
  const fs::path dir = players / offered->sha256;
  switch (offered_in_place(*state, *offered, dir)) {
    case InPlace::yes:
      co_return Result<void>{};
    case InPlace::rejected:
      co_return fail("player_rejected");
    case InPlace::no:
      break;
  }

  std::error_code error;
  fs::create_directories(players, error);
  if (error) co_return fail(io_error_to_string(error));

  const InstallingMark mark(*state, offered->sha256);
  // A folder already there (the previous version's, or one whose start page went missing)
  // is taken as it is.
  if (!fs::is_directory(dir, error)) {
    transfer->total.store(offered->bytes);
    std::string url = base + "/" + offered->sha256 + ".zip";
    fs::path archive = players / (offered->sha256 + ".zip");
    auto download = download_object(client, transfer, std::move(url), archive, offered->sha256, offered->bytes, false);
    auto downloaded = co_await std::move(download);
    if (!downloaded) co_return fail(downloaded.error());
    auto unpacking = unpack(dir, std::move(archive));
    auto unpacked = co_await std::move(unpacking);
    if (!unpacked) co_return unpacked;
  }

  auto record = [state, player = std::move(*offered)]() mutable {
    return record_pending_player(*state, std::move(player));
  };
  co_return co_await run_blocking(std::move(record));
}

}  // namespace velmora::offline
