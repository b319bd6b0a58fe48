#pragma once
// Bringing in the story-player version the product site offers: its signed manifest is
// fetched and checked, and a version that is new (neither in place nor rejected before) is
// downloaded, unpacked and recorded as the library's pending player, which becomes active
// once it reports ready in a story reading.
#include <memory>
#include <string>

#include "app/src/offline/offline_http_client.hpp"
#include "app/src/offline/offline_state.hpp"
#include "app/src/offline/transfer.hpp"
#include "base/error.hpp"
#include "base/runtime.hpp"

namespace velmora::offline {

/// Fetches "<site_origin>/downloads/story-player/v1/latest.json" through `client`, checks it
/// against the state's manifest key and, for a new version, downloads
/// "<site_origin>/downloads/story-player/<sha256>.zip" into "players" (resuming a partial
/// file; `total` of `transfer` becomes the archive's size, its `bytes` grow, its `cancelled`
/// stops the download with "paused"), unpacks it on the blocking pool and records it as
/// pending. Succeeds without a change when the offered version is the active or pending one
/// with its "index.html" in place, or was rejected while an active player exists.
/// Errors: the texts of `fetch_document` and `read_signed_player`, "player_rejected" (the
/// offered version was rejected and no player is active), file-system texts, the texts of
/// `download_object` and `install_player_task`, and the save's text (the library is then
/// as it was). The caller holds the change permit for the whole call.
Task<Result<void>> update_story_player(std::shared_ptr<OfflineState> state, HttpClient client,
                                       std::string site_origin, std::shared_ptr<Transfer> transfer);

}  // namespace velmora::offline
