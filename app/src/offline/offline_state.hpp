#pragma once
// The offline part of the application state: the offline root, the in-memory library behind
// its lock, the running-transfer slot, the open story session and the change permit.
//
// Lock order: `change_permit` (asynchronous) before the library lock; the library lock before
// the transfer lock and before the session lock; the transfer and session locks are never
// held together. No plain lock is held across a suspension point.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/src/offline/guarded.hpp"
#include "app/src/offline/library_file.hpp"
#include "app/src/offline/player_manifest_key.hpp"
#include "app/src/offline/player_session.hpp"
#include "app/src/offline/transfer.hpp"
#include "base/clock.hpp"
#include "base/semaphore.hpp"

namespace velmora::offline {

/// What the offline state takes from its surroundings. Production passes the real clock and
/// the shell's preference reader; tests pass a manual clock and their own values.
struct OfflineOptions {
  /// The clock of the player watchdog.
  Clock* clock = &system_clock();
  /// How long a pending player has to report ready before it is rejected.
  Clock::duration player_watchdog_delay = std::chrono::seconds(40);
  /// The stored "theme" preference value (null when none); empty means none.
  std::function<Json()> theme_preference;
  /// The minisign public key that story-player manifests must be signed with. Production
  /// keeps the built-in key; tests sign with their own.
  std::string player_manifest_key{player_manifest_public_key()};
};

struct OfflineState {
  OfflineState(std::filesystem::path root, Library library, OfflineOptions options = {})
      : root(std::move(root)), library(std::move(library)), options(std::move(options)) {}
  OfflineState(const OfflineState&) = delete;
  OfflineState& operator=(const OfflineState&) = delete;

  const std::filesystem::path root;  // the data folder's "offline-stories"
  Guarded<Library> library;
  TransferSlot transfer;
  SessionSlot session;
  AsyncSemaphore change_permit;
  /// The digest of the player version an update is bringing in but has not recorded yet:
  /// its folder must survive a clean-up of the player folders meanwhile. A leaf lock.
  Guarded<std::optional<std::string>> installing_player;
  std::atomic<bool> worker_running{false};
  const OfflineOptions options;
};

}  // namespace velmora::offline
