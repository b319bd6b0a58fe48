#pragma once
// The game's releases (editions), by Android package id.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora {

/// A release, numbered by its row of `kReleases`.
enum class Release : std::uint8_t { intl_official = 0, intl_store = 1, jp = 2 };

struct ReleaseRow {
  Release release;
  std::string_view package_id;
  std::string_view short_name;
};

/// The release table, in its fixed order; device readers walk it in this order.
inline constexpr std::array<ReleaseRow, 3> kReleases{{
    {Release::intl_official, "com.bilibili.sirius.official", "intlOfficial"},
    {Release::intl_store, "com.bilibili.sirius", "intlStore"},
    {Release::jp, "com.bushiroad.sirius", "jp"},
}};

std::string_view release_package_id(Release release) noexcept;

/// The release whose package id equals `package_id` exactly, else none.
std::optional<Release> release_from_package_id(std::string_view package_id) noexcept;

}  // namespace velmora
