#pragma once
// What the bridge's phone and backup methods share: the device plugin's state, where the
// Android debug bridge tool is looked for, and the plugin's replies read as granted files.
#include <optional>
#include <vector>

#include "base/json.hpp"
#include "core/src/adb/adb_tool.hpp"
#include "framework/src/core/app.hpp"
#include "plugins/device/src/device_plugin.hpp"

namespace velmora::bridge {

/// The device plugin's state. The start-up registers it before any page can call; a
/// missing state is a broken build and aborts. Any thread.
Device& device_state(const framework::App& app);

/// Where `find_adb` looks: the application's resource folder (none when unknown) and the
/// environment the application was configured with (empty: the process environment).
AdbSearch adb_search(const framework::App& app);

/// A successful "shizukuRead" or "readFolder" reply: {"id": text, "files": [{"path", "name",
/// "packageId", "uri", "modified"}]}. None when `id` or `files` is missing or of another
/// type; a file entry without a text `uri` is left out, other missing texts are empty and a
/// missing or non-integer `modified` is 0 (no time).
std::optional<GrantedRead> granted_read_from_json(const Json& reply);

/// The folders of a "grantedFolders" reply ({"folders": [text or {"uri": text}]}); entries
/// of other kinds are left out.
std::vector<std::string> granted_folders_from_json(const Json& reply);

}  // namespace velmora::bridge
