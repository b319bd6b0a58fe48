#include "core/src/saves/release.hpp"

namespace velmora {

std::string_view release_package_id(Release release) noexcept {
  for (const auto& row : kReleases) {
    if (row.release == release) return row.package_id;
  }
  return {};
}

std::optional<Release> release_from_package_id(std::string_view package_id) noexcept {
  for (const auto& row : kReleases) {
    if (row.package_id == package_id) return row.release;
  }
  return std::nullopt;
}

}  // namespace velmora
