/*
 * Hands file pieces from a caller to one writer thread through a single slot, `pending_`, guarded
 * by `mutex_`; `changed_` signals both directions.
 */
#include "base/background_file_writer.hpp"

#include <utility>

namespace velmora {

BackgroundFileWriter::BackgroundFileWriter(AtomicFileWriter& file) : file_(file), thread_([this] { run(); }) {}

BackgroundFileWriter::~BackgroundFileWriter() {
  if (thread_.joinable()) (void)finish();
}

void BackgroundFileWriter::write(std::string& piece) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !has_pending_; });
  if (!failed_) {
    // The caller gets the previous piece's buffer back, and the clear below empties it for reuse.
    std::swap(piece, pending_);
    has_pending_ = true;
    changed_.notify_all();
  }
  piece.clear();
}

Result<void> BackgroundFileWriter::finish() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
  // Read without the lock: the writer thread has ended.
  if (failed_) return fail(*failed_);
  return {};
}

void BackgroundFileWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return has_pending_ || closing_; });
    // Pending work comes before `closing_`, so the last piece is still written.
    if (!has_pending_) return;
    // The caller leaves `pending_` alone until it is marked written.
    lock.unlock();
    auto written = file_.write(pending_);
    lock.lock();
    if (!written) failed_ = written.error();
    has_pending_ = false;
    changed_.notify_all();
  }
}

}  // namespace velmora
