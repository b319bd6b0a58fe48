#pragma once
// Installing one story of an outside story source as a chapter shaped like a released one:
// the story's offline document as the resource "offline/document.json", the files it names
// (found by walking it, fetched through the asset cache six at a time, descriptors read for
// the files they name in turn) under their asset keys, its thumbnail, and a release id that
// is the digest of the resources map, so that the same content gives the same id.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/src/offline/offline_http_client.hpp"
#include "app/src/offline/offline_state.hpp"
#include "app/src/offline/story_source_ids.hpp"
#include "app/src/offline/transfer.hpp"
#include "base/error.hpp"
#include "base/runtime.hpp"

namespace velmora::offline {

/// Most assets one story may have: pending keys plus stored objects, tested before each batch.
inline constexpr std::size_t kMaxStoryAssets = 30000;
/// Largest size a pin may give (128 MiB).
inline constexpr std::uint64_t kMaxPinBytes = 134217728;

/// Installs story `story_id` of `provider` (server text `server`) from the site at
/// `site_origin` and commits it under "<server>/<story id>". Sets the transfer's
/// `discovering` and stops with "paused" when `cancelled` is seen before a batch, inside a
/// fetch or before the commit. A stored or pending asset key is never queued again, so
/// descriptors that name themselves or each other end; every pin is checked before the
/// first asset is fetched. Errors: the texts of `fetch_portable_story`, "story_section",
/// "story_asset_url", "story_asset_pin", "story_asset_count", "paused", the asset cache's,
/// "story_descriptor_size", the JSON reader's and file-system texts of descriptors, and the
/// commit's. The caller holds the change permit; the library lock is taken briefly, never
/// across a suspension.
Task<Result<void>> install_source_story(std::shared_ptr<OfflineState> state, HttpClient client, std::string site_origin,
                                        ProviderServer provider, std::string server, std::string story_id,
                                        std::shared_ptr<Transfer> transfer);

}  // namespace velmora::offline
