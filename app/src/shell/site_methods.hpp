#pragma once
// The five bridge methods of the site origin and the shared preferences, routed to the shell
// by the bridge after its caller check:
//   "ready"           a site page reports its markup arrived, with its locale;
//   "appInfo"         origins, chosen origin, stored locale and theme, version, platform;
//   "chooseOrigin"    the start page records the origin it is about to open;
//   "theme"           a site page hands over its colour scheme;
//   "saveImportOwner" a site page names the site user for whom imports are made.
// They run on runtime worker threads, several at a time.
#include <functional>
#include <string>

#include "app/src/bridge/bridge_env.hpp"
#include "framework/src/core/app.hpp"

namespace velmora::shell {

/// What `appInfo` reports as the platform: the system the program runs on.
inline constexpr std::string_view kPlatform = "linux";

/// Starts the background update check (detached) for a site origin and locale.
using UpdateCheckStarter = std::function<void(const framework::App& app, std::string origin, std::string locale)>;

/// The work of "ready" for a site page of `origin`: stores the locale preference on every
/// call; the first call of a page load (`is_ready` was false) then stores `origin` as the
/// chosen one when none is stored, and starts the automatic update check once per process:
/// only when no check has begun yet (the update service's started flag, which every check
/// of "checkAppUpdate" sets too).
void page_ready(const framework::App& app, const std::string& origin, const std::string& locale,
                const UpdateCheckStarter& start_update_check);

/// {"origins", "chosen", "locale", "theme", "version", "platform"}, in that order.
Json app_info(const framework::App& app);

/// The five methods by name, for the bridge's `shell_methods`.
bridge::MethodTable site_methods(UpdateCheckStarter start_update_check);

}  // namespace velmora::shell
