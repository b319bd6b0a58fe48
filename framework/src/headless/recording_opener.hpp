#pragma once
// An opener that only records what it was asked to open or reveal. Thread-safe: the
// framework calls it on the blocking pool.
#include <mutex>
#include <string>
#include <vector>

#include "framework/src/services/opener.hpp"

namespace velmora::framework {

class RecordingOpener final : public Opener {
 public:
  struct Entry {
    std::string action;  // "open" or "reveal"
    std::string target;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  Result<void> open(const std::string& target) override;
  Result<void> reveal(const std::filesystem::path& file) override;
  [[nodiscard]] std::vector<Entry> log() const;
  /// Makes every later call fail ("open_failed" / "reveal_failed"), still recorded.
  void set_failing(bool failing);

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> log_;
  bool failing_ = false;
};

}  // namespace velmora::framework
