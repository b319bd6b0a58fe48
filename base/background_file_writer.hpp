#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/error.hpp"
#include "base/files.hpp"

namespace velmora {

/// Writes the pieces of a file on a thread of its own while the caller builds the next one.
/// At most two pieces are held: the one being built and the one being written. The first
/// failed write is kept and every later piece is dropped; `finish` reports it.
class BackgroundFileWriter {
 public:
  explicit BackgroundFileWriter(AtomicFileWriter& file);
  BackgroundFileWriter(const BackgroundFileWriter&) = delete;
  BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;
  /// Waits for the piece being written.
  ~BackgroundFileWriter();

  /// Takes `piece` for writing and leaves in it an empty buffer to build the next one in.
  /// Waits only while the previous piece is still being written.
  void write(std::string& piece);
  /// Waits until every piece handed over is written. Errors: the first failed write's text.
  Result<void> finish();

 private:
  void run();

  AtomicFileWriter& file_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string pending_;
  bool has_pending_ = false;
  bool closing_ = false;
  std::optional<Error> failed_;
  std::thread thread_;
};

}  // namespace velmora
