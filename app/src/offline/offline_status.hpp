#pragma once
// The status document of the offline page: installed chapters with local cover URLs, stored
// catalogs, disk use, player versions, the running transfer and the queue. Also the transfer
// reply, the cover URL mapping of thumbnails and the targets of an "update" request.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/offline/download_job.hpp"
#include "app/src/offline/library_file.hpp"
#include "app/src/offline/offline_state.hpp"
#include "base/json.hpp"

namespace velmora::offline {

/// {"installed","catalogs","bytes","player","pendingPlayer","transfer","queue","queuePaused"}.
/// Holds the library lock for the whole build (the folder walks included) and takes the
/// transfer lock inside it. Reports no error. "bytes" is the disk use: the listed objects
/// (each digest once), or the object files on disk while a kept-aside library holds the
/// clean-ups, plus the player folders and the partial assets.
Json offline_stories_reply(OfflineState& state);

/// {"bytes","total","discovering"} of the running transfer, or null. Takes the transfer lock.
Json offline_transfer_reply(OfflineState& state);

/// The cover URL of the chapter's resource that a thumbnail address names: the address (an
/// absolute URL, or a reference resolved against the site root) gives a path, decoded by
/// `decode_scheme_path`, and a query; the resource "<path>?<query>" is tried before "<path>";
/// its object must have a cover image type. None otherwise.
std::optional<std::string> cover_url(const Chapter& chapter, std::string_view thumbnail);

/// The cover URL of the first resource (in key order) whose name holds "/bg/",
/// "/scenario/background/", "/Adv/Stage/" or "/game/background/" and whose object is a cover
/// image; none when there is none.
std::optional<std::string> background_cover(const Chapter& chapter);

/// Bytes of the files below `folder` as listed; symbolic links count 0 and are not followed;
/// a folder that cannot be listed counts 0.
std::uint64_t folder_size(const std::filesystem::path& folder);

/// The installed targets of an "update" request, in request order, titled in `locale`; for
/// the own servers "jp" and "intl" only chapters with a group id, addressed as chapter =
/// group id and episode = package id. The caller holds the library lock.
std::vector<OfflineTarget> update_targets(const std::vector<OfflineTarget>& targets, const Library& library,
                                          std::string_view locale);

}  // namespace velmora::offline
