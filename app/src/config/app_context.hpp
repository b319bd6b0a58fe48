#pragma once
// The application context: the constant description of the application that the framework
// needs before it can build it (identity, version, security policy, plugin settings, the
// local page table, package information and permission tables). Assembled once per process
// on a thread of its own, then only read, from any thread, without a lock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/config/permissions.hpp"
#include "app/src/pages/page_table.hpp"
#include "base/json.hpp"
#include "framework/src/services/semver.hpp"

namespace velmora::config {

inline constexpr std::string_view kProductName = "velmora";
inline constexpr std::string_view kVersion = "0.4.3";
inline constexpr std::string_view kIdentifier = "org.velmora.velmora";

struct Configuration {
  std::string product_name;
  std::string executable_name;
  std::string version;
  std::string identifier;
  /// Where the page files were taken from when the program was built; at run time the
  /// pages come only from the page table.
  std::string frontend_dist;
  /// The configured policy of the local pages, one line (no script-src).
  std::string security_policy;
  std::vector<std::string> bundle_icons;
  /// Plugin name to settings: "deep-link", then "updater".
  Json plugin_settings;
};

struct PackageInfo {
  std::string name;
  framework::Version version;
  std::string authors;
  std::string description;
  std::string package_name;
};

/// RGBA pixels, rows top to bottom.
struct WindowIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct AppContext {
  Configuration config;
  pages::PageTable pages;
  /// The icon of windows made without one of their own. None on this desktop build: the
  /// desktop entry names the icon.
  std::optional<WindowIcon> default_icon;
  PackageInfo package;
  PermissionTables permissions;
};

/// Assembles the context around `pages`. Reads nothing from the system; cannot fail.
AppContext build_app_context(pages::PageTable pages);

}  // namespace velmora::config
