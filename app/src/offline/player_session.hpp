#pragma once
// The one open story reading: which episode of which installed chapter plays in which
// story-player version, with its secret token. Immutable once made, except `ready`.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "app/src/offline/catalog_records.hpp"
#include "app/src/offline/guarded.hpp"
#include "app/src/offline/library_file.hpp"
#include "app/src/offline/player_record.hpp"

namespace velmora::offline {

struct PlayerSession {
  std::string token;  // 32 lowercase hexadecimal digits
  std::shared_ptr<const Chapter> chapter;  // a copy taken when the reading opened
  Episode episode;
  Player player;
  std::string locale;
  std::optional<std::string> theme;  // "light", "dark" or none
  /// Set by the story scheme's ready signals; read by the player watchdog on another task.
  mutable std::atomic<bool> ready{false};
};

using SessionSlot = Guarded<std::shared_ptr<const PlayerSession>>;

}  // namespace velmora::offline
