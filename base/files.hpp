#pragma once
// Whole-file reads and replacements. Every document the program owns is replaced whole:
// written to a temporary file beside it, flushed to disk and renamed over the target.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.hpp"

namespace velmora {

/// Display text of an input/output error ("No such file or directory (os error 2)").
std::string io_error_to_string(const std::error_code& error);

/// Replaces `target` with `bytes`: creates or empties the file named like the target with its
/// extension replaced by "writing" (so "library.json" goes through "library.writing"), writes
/// all bytes, flushes them to disk, closes it and renames it over the target. A failed step
/// returns its error text and leaves the temporary file where it is; the old target stays whole.
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

/// The temporary name `write_file_atomic` writes through.
std::filesystem::path atomic_temp_path(const std::filesystem::path& target);

/// `write_file_atomic` for a document produced in pieces: each piece goes to the temporary
/// file as soon as it is ready and the disk is asked at once to start writing it out, so
/// producing the rest overlaps the disk's work and `commit`'s flush waits for the last
/// pieces only. The same temporary file, the same steps, the same outcome of a failure (the
/// temporary file stays; the old target stays whole until the rename).
class AtomicFileWriter {
 public:
  /// Creates or empties the temporary file beside `target`. Errors: the file-system text.
  static Result<AtomicFileWriter> open(std::filesystem::path target);
  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
  /// Closes the temporary file if `commit` did not run to its end.
  ~AtomicFileWriter();

  /// Appends `bytes`. Errors: the file-system text.
  Result<void> write(std::string_view bytes);
  /// Flushes the file to disk, closes it and renames it over the target. Errors: the
  /// file-system text of the failed step.
  Result<void> commit();

 private:
  AtomicFileWriter(std::filesystem::path target, std::filesystem::path temp, int fd) noexcept;

  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_;
};

/// The display text of the current `errno`.
Error errno_text();

/// Writes every byte to `fd`, retrying after interrupted and short writes. Errors: the
/// file-system text.
Result<void> write_all(int fd, std::string_view bytes);

/// The whole content of a regular file, or the error's display text.
Result<std::string> read_file(const std::filesystem::path& path);

/// Removes the folder and everything inside it. Fails when nothing is at the path, when the
/// path is not a folder, or when something inside cannot be removed; what was removed before
/// the failure stays removed. Never follows symbolic links out of the tree.
Result<void> remove_dir_all_path(const std::filesystem::path& folder);

}  // namespace velmora
