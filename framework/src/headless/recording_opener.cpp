/*
 * Appends each request to a log under one mutex before the failure switch is consulted, so a
 * refused call still leaves its entry.
 */
#include "framework/src/headless/recording_opener.hpp"

namespace velmora::framework {

Result<void> RecordingOpener::open(const std::string& target) {
  std::lock_guard lock(mutex_);
  log_.push_back({"open", target});
  if (failing_) return fail("open_failed");
  return {};
}

Result<void> RecordingOpener::reveal(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  log_.push_back({"reveal", file.string()});
  if (failing_) return fail("reveal_failed");
  return {};
}

// Returns a copy made under the lock, so the caller can iterate while other threads keep
// appending.
std::vector<RecordingOpener::Entry> RecordingOpener::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void RecordingOpener::set_failing(bool failing) {
  std::lock_guard lock(mutex_);
  failing_ = failing;
}

}  // namespace velmora::framework
