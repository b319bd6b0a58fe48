/*
 * Fills one AppContext from compile-time constants, the site origin list and the caller's page
 * table. The version constant is used twice, as plain text in the configuration and parsed in the
 * package information, so the two agree.
 */
#include "app/src/config/app_context.hpp"

#include <cstdlib>

#include "app/src/config/plugin_settings.hpp"
#include "app/src/pages/security_policy.hpp"
#include "app/src/pages/site_origins.hpp"

namespace velmora::config {

AppContext build_app_context(pages::PageTable pages) {
  AppContext context;
  Configuration& config = context.config;
  config.product_name = kProductName;
  config.executable_name = kProductName;
  config.version = kVersion;
  config.identifier = kIdentifier;
  config.frontend_dist = "../ui";
  config.security_policy = pages::configured_security_policy(SITE_ORIGINS);
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  config.plugin_settings = plugin_settings();

  // An edit of kVersion must keep a form that parse_version accepts, as "0.4.3" does, or the
  // process ends on the next line.
  auto version = framework::parse_version(kVersion);
  if (!version) std::abort();  // a constant; cannot happen
  context.package = PackageInfo{std::string(kProductName), *version, "", "Velmora", std::string(kProductName)};
  context.permissions = permission_tables();
  context.pages = pages;
  return context;
}

}  // namespace velmora::config
