/*
 * Builds the plugin settings as nested JSON, from the inside out: small helpers make the link
 * forms, two functions make one entry each, and plugin_settings joins them. Finished objects are
 * moved into their parent, so each must be complete before it is set.
 */
#include "app/src/config/plugin_settings.hpp"

#include <string>

#include "app/src/bridge/update_check.hpp"
#include "app/src/pages/site_origins.hpp"

namespace velmora::config {
namespace {

// Gives an array even for a single text, as "schemes", "scheme" and "pathPrefix" are lists.
Json texts(std::initializer_list<std::string_view> items) {
  JsonArray array;
  for (std::string_view item : items) array.emplace_back(item);
  return Json(std::move(array));
}

Json scheme_link(std::string_view host) {
  JsonObject link;
  link.set("host", Json(host));
  link.set("scheme", texts({kLinkScheme}));
  return Json(std::move(link));
}

Json site_link(std::string_view origin) {
  JsonObject link;
  link.set("appLink", Json(true));
  link.set("host", Json(site_host(origin)));
  link.set("pathPrefix", texts({"/jp/", "/intl/"}));
  link.set("scheme", texts({"https"}));
  return Json(std::move(link));
}

}  // namespace

// An origin without the prefix comes back whole. The result is a view into the argument and must
// not outlive it.
std::string_view site_host(std::string_view origin) {
  constexpr std::string_view kHttps = "https://";
  return origin.starts_with(kHttps) ? origin.substr(kHttps.size()) : origin;
}

Json deep_link_settings() {
  JsonObject desktop;
  desktop.set("schemes", texts({kLinkScheme}));
  JsonArray mobile;
  mobile.push_back(scheme_link("auth"));
  mobile.push_back(scheme_link("saves"));
  mobile.push_back(scheme_link("gacha-history"));
  // SITE_ORIGINS needs at least two entries, and their order counts: the first also supplies the
  // updater's first endpoint.
  mobile.push_back(site_link(SITE_ORIGINS[0]));
  mobile.push_back(site_link(SITE_ORIGINS[1]));
  JsonObject settings;
  settings.set("desktop", Json(std::move(desktop)));
  settings.set("mobile", Json(std::move(mobile)));
  return Json(std::move(settings));
}

Json updater_settings() {
  JsonArray endpoints;
  endpoints.emplace_back(std::string(SITE_ORIGINS[0]) + "/downloads/app/latest/updater.json");
  // The file name is appended without a separator, so the base has to end with its own slash.
  endpoints.emplace_back(std::string(bridge::kReleaseDownloadBase) + "updater.json");
  JsonObject windows;
  windows.set("installMode", Json("passive"));
  JsonObject settings;
  settings.set("endpoints", Json(std::move(endpoints)));
  settings.set("pubkey", Json(kUpdaterPublicKey));
  settings.set("windows", Json(std::move(windows)));
  return Json(std::move(settings));
}

Json plugin_settings() {
  JsonObject settings;
  settings.set("deep-link", deep_link_settings());
  settings.set("updater", updater_settings());
  return Json(std::move(settings));
}

}  // namespace velmora::config
