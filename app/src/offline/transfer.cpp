/*
 * Publishes, ends and cancels the shared download record, with each slot change made under the
 * slot's lock.
 */
#include "app/src/offline/transfer.hpp"

namespace velmora::offline {

Json transfer_to_json(const Transfer& transfer) {
  JsonObject object;
  object.set("bytes", Json(transfer.bytes.load()));
  object.set("total", Json(transfer.total.load()));
  object.set("discovering", Json(transfer.discovering.load()));
  return Json(std::move(object));
}

std::shared_ptr<Transfer> publish_transfer(TransferSlot& slot) {
  auto transfer = std::make_shared<Transfer>();
  slot.set(transfer);
  return transfer;
}

void end_transfer(TransferSlot& slot, const std::shared_ptr<Transfer>& transfer) {
  // Declared outside the locked block, so a last reference is released after unlocking.
  std::shared_ptr<Transfer> dropped;
  {
    auto held = slot.lock();
    // Compared by pointer: a job that ends late leaves a newer record in place.
    if (*held == transfer) dropped = std::exchange(*held, nullptr);
  }
}

void cancel_transfer(TransferSlot& slot) {
  auto held = slot.lock();
  if (*held) (*held)->cancelled.store(true);
}

}  // namespace velmora::offline
