#pragma once
// A fresh, empty folder under the system's temporary folder for one test, removed with
// everything inside it when the fixture goes away.
#include <filesystem>
#include <string_view>

namespace velmora::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
  /// `path() / relative`.
  [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& relative) const {
    return path_ / relative;
  }
  /// Writes `bytes` to `relative`, creating missing parent folders; returns the full path.
  std::filesystem::path write(const std::filesystem::path& relative, std::string_view bytes) const;
  /// Creates the folder `relative` with its parents; returns the full path.
  std::filesystem::path make_dir(const std::filesystem::path& relative) const;

 private:
  std::filesystem::path path_;
};

}  // namespace velmora::testing
