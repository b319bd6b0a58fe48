#pragma once
// An offline state in a temporary folder with helpers to build queue jobs and request
// arguments, shared by the queue suites.
#include <filesystem>
#include <memory>
#include <string>

#include "app/src/offline/library_file.hpp"
#include "app/src/offline/offline_state.hpp"
#include "base/json.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmora::offline::testing_support {

inline DownloadJob job(std::string server, std::string chapter, std::optional<std::string> episode,
                       DownloadState state = DownloadState::queued, std::optional<std::string> error = std::nullopt) {
  std::string title = episode.value_or(chapter);
  return DownloadJob{{std::move(server), std::move(chapter), std::move(episode)}, std::move(title), state,
                     std::move(error), false};
}

inline Json args(std::string_view text) { return parse_json_value(text).value(); }

class QueueRoot {
 public:
  QueueRoot() : state(std::make_shared<OfflineState>(dir / "offline-stories", Library{})) {}

  /// Makes every save fail: a plain file stands where the offline root folder would be.
  void break_saves() const { dir.write("offline-stories", "not a folder"); }
  [[nodiscard]] bool library_file_exists() const {
    return std::filesystem::exists(state->root / std::string(kLibraryFileName));
  }
  Library library() { return state->library.get(); }
  void set_queue(std::vector<DownloadJob> queue, bool paused = false) {
    auto library = state->library.lock();
    library->queue = std::move(queue);
    library->queue_paused = paused;
  }

  velmora::testing::TempDir dir;
  std::shared_ptr<OfflineState> state;
};

}  // namespace velmora::offline::testing_support
