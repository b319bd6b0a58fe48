#pragma once
// The progress and cancel record of the running download. Its owner adds to the counters and
// watches the cancel flag; pages read it and set the flag to stop the download. Every field
// is atomic on its own, so nothing guards it; the slot that publishes it has its own lock.
#include <atomic>
#include <cstdint>
#include <memory>

#include "app/src/offline/guarded.hpp"
#include "base/json.hpp"

namespace velmora::offline {

struct Transfer {
  std::atomic<std::uint64_t> bytes{0};  // written or found complete so far
  std::atomic<std::uint64_t> total{0};  // expected when done
  std::atomic<bool> cancelled{false};   // set by a pause; whoever sees it stops with "paused"
  std::atomic<bool> discovering{false};  // the total is not known yet
  /// Set when the job has failed: its downloads still running stop as on a cancel, but the
  /// job is not paused (its first error stands). Never cleared.
  std::atomic<bool> abandoned{false};

  /// True when the downloads of this record are to stop: cancelled or abandoned.
  [[nodiscard]] bool stopping() const noexcept { return cancelled.load() || abandoned.load(); }
};

using TransferSlot = Guarded<std::shared_ptr<Transfer>>;

/// {"bytes","total","discovering"}; each field read once.
Json transfer_to_json(const Transfer& transfer);

/// Puts a fresh record into the slot (dropping the one it held) and returns it.
std::shared_ptr<Transfer> publish_transfer(TransferSlot& slot);
/// Empties the slot when it still holds `transfer`.
void end_transfer(TransferSlot& slot, const std::shared_ptr<Transfer>& transfer);
/// Sets the cancel flag of the record in the slot, if any.
void cancel_transfer(TransferSlot& slot);

}  // namespace velmora::offline
