#pragma once
// Saving the library document and the clean-ups of the object store and the player folders.
// Every function here is called with the library lock held (pass the locked library); the
// clean-ups take the session lock inside it.
#include <string_view>

#include "app/src/offline/library_file.hpp"
#include "app/src/offline/offline_state.hpp"
#include "base/error.hpp"

namespace velmora::offline {

/// Creates the offline root when missing and replaces "library.json" with the whole
/// document. Errors: the input/output error's display text. The library is not changed.
Result<void> save_library(const OfflineState& state, const Library& library);

/// Removes each folder of "players" named by 64 lowercase hexadecimal digits that no player
/// slot, no open session and no running player update names. Never fails; failures leave the entry in place.
/// Removes nothing while `unreadable_library_holds_cleanup`.
void prune_player_dirs(OfflineState& state, const Library& library);

/// Deletes each file of "objects" named by 64 lowercase hexadecimal digits that no installed
/// chapter and no open session's chapter lists. Never fails. Removes nothing while
/// `unreadable_library_holds_cleanup`.
void prune_objects(OfflineState& state, const Library& library);

/// True for the names the clean-ups may remove: exactly 64 characters of 0-9 and a-f.
bool is_prune_candidate(std::string_view name) noexcept;

}  // namespace velmora::offline
