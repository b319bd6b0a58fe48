#pragma once
// One queued download as the library stores it: the target (server, chapter, optional
// episode, stored flat as the job's first three keys), its title, state, last error and
// whether it re-installs an installed chapter.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace velmora::offline {

enum class DownloadState : std::uint8_t { queued = 0, downloading = 1, paused = 2, failed = 3 };

/// "queued", "downloading", "paused", "failed".
std::string_view download_state_name(DownloadState state) noexcept;

/// A download target.
struct RequestItem {
  std::string server;
  std::string chapter;
  std::optional<std::string> episode;

  friend bool operator==(const RequestItem&, const RequestItem&) = default;
};

/// One item of an offline request after reading and checking.
struct OfflineTarget {
  std::string server;
  std::string chapter;
  std::optional<std::string> episode;
  std::optional<std::string> title;

  friend bool operator==(const OfflineTarget&, const OfflineTarget&) = default;
};

struct DownloadJob {
  RequestItem target;
  std::string title;
  DownloadState state = DownloadState::queued;
  std::optional<std::string> error;
  bool update = false;

  friend bool operator==(const DownloadJob&, const DownloadJob&) = default;
};

/// Reads a target from the members collected from one stored job: "server" and "chapter"
/// required texts, "episode" optional (absent or null: none), each at most once; every
/// other member is ignored.
Result<RequestItem> deserialize_request_item(const JsonObject& members);

/// Reads one stored job. It must be an object (the array form is refused); "title" and
/// "state" are required; "error" absent or null gives none; "update" absent gives false; any
/// of these four repeated fails. "state" is one of the four names, or an object with exactly
/// one member named so whose value is null.
Result<DownloadJob> deserialize_download_job(const Json& value);

/// The written form: "server","chapter","episode"?,"title","state","error"?,"update".
Json download_job_to_json(const DownloadJob& job);
/// The same streamed into `writer`.
void write_download_job(JsonWriter& writer, const DownloadJob& job);

}  // namespace velmora::offline
