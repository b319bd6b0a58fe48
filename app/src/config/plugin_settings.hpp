#pragma once
// Settings of the two plugins that read their own entry when the application is built: the
// deep-link service ("velmora:" links and the site's link forms) and the updater.
#include <string_view>

#include "base/json.hpp"

namespace velmora::config {

/// The one link scheme registered with the desktop.
inline constexpr std::string_view kLinkScheme = "velmora";

/// Base64 of the minisign public-key file against which every downloaded update is checked.
inline constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNzdGOTkxN0YzQTA0NkU1NwpSV1JYYmdRNmY1SDVkM3hYMkV2cE5vb1crTFZWQXYvZEdCTUk0TVlxV0MrQ1lDNCt0U0tLd2N3SQo=";

/// The host of a `SITE_ORIGINS` entry ("velmora.app"): the text after "https://".
std::string_view site_host(std::string_view origin);

/// {"deep-link": {"desktop": {"schemes": ["velmora"]}, "mobile": [five link forms]},
///  "updater": {"endpoints": [site manifest, the release files' "updater.json"], "pubkey": ..., "windows":
///  {"installMode": "passive"}}}, keys in that order.
Json plugin_settings();

/// The "deep-link" entry alone.
Json deep_link_settings();
/// The "updater" entry alone.
Json updater_settings();

}  // namespace velmora::config
