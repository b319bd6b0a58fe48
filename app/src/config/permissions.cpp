/*
 * Turns permission manifests and capabilities into a flat table from command key to grants, then
 * answers from that table whether a page in a given window may invoke a command. permission_tables
 * runs the steps in order: manifests, capabilities, then resolve_grants, which follows each
 * capability's references through expand. The later check reads only the grants and refuses a
 * command that has no entry. The lookup is exact, so the keys made by command_key must equal the
 * command text handed to is_invocation_allowed.
 */
#include "app/src/config/permissions.hpp"

#include <fnmatch.h>

#include <initializer_list>

#include "app/src/offline/cover_scheme.hpp"
#include "app/src/offline/story_scheme.hpp"
#include "app/src/pages/site_origins.hpp"
#include "base/url.hpp"
#include "framework/src/core/scheme.hpp"

namespace velmora::config {
namespace {

using Manifests = std::map<std::string, PermissionManifest, std::less<>>;

// Underscores become hyphens, so "launch_info" gives "allow-launch-info", the spelling the
// capabilities use.
std::string permission_id(std::string_view command) {
  std::string id = "allow-";
  for (char c : command) id += c == '_' ? '-' : c;
  return id;
}

// A manifest whose default set allows `commands`, one "allow-<command>" permission each.
// The framework's and the plugins' manifests hold more permissions than their default sets
// name; none of the others is granted to any page, so only these are carried.
PermissionManifest default_manifest(std::initializer_list<std::string_view> commands) {
  PermissionManifest manifest;
  PermissionSet set{"default", "", {}};
  for (std::string_view command : commands) {
    // The same id serves as set member, map key and identifier. That is what lets expand find the
    // permission again from the member's name.
    std::string id = permission_id(command);
    set.members.push_back(id);
    manifest.permissions.emplace(id, Permission{id, {std::string(command)}, {}});
  }
  manifest.default_set = std::move(set);
  return manifest;
}

// There is no default set here, so listing a command allows nothing by itself: a capability has to
// name its "allow-" permission.
PermissionManifest app_manifest() {
  PermissionManifest manifest;
  for (std::string_view command : {"bridge", "launch_info", "remember_origin"}) {
    std::string allow = permission_id(command);
    // Six is the length of "allow-", so "allow-launch-info" gives "deny-launch-info".
    std::string deny = "deny-" + allow.substr(6);
    manifest.permissions.emplace(allow, Permission{allow, {std::string(command)}, {}});
    manifest.permissions.emplace(deny, Permission{deny, {}, {std::string(command)}});
  }
  return manifest;
}

// (manifest, identifier) of a reference; bare identifiers belong to the app's manifest.
std::pair<std::string_view, std::string_view> split_reference(std::string_view reference) {
  // The last colon splits, because a manifest name may hold one itself: "core:event:default" gives
  // "core:event" and "default". Both views point into `reference` or a constant, so the caller's
  // text must outlive them.
  auto colon = reference.rfind(':');
  if (colon == std::string_view::npos) return {kAppManifest, reference};
  return {reference.substr(0, colon), reference.substr(colon + 1)};
}

// The "core:" prefix is dropped from the group: "core:event" with "listen" gives
// "plugin:event|listen", while "updater" with "check" gives "plugin:updater|check".
std::string command_key(std::string_view manifest, std::string_view command) {
  if (manifest == kAppManifest) return std::string(command);
  std::string_view group = manifest;
  if (group.starts_with("core:")) group.remove_prefix(5);
  return "plugin:" + std::string(group) + "|" + std::string(command);
}

// Walks depth first and appends the keys in member order. Duplicates are kept, so a command
// reached by two references of one capability is granted twice, which does not change the
// decision.
void expand(const Manifests& manifests, std::string_view reference, int depth, std::vector<std::string>& commands) {
  // A capability's own reference has depth 0. Anything nested deeper than 16 is dropped without an
  // error.
  if (depth > 16) return;  // a cycle of sets would otherwise never end
  auto [manifest_name, id] = split_reference(reference);
  auto manifest = manifests.find(manifest_name);
  if (manifest == manifests.end()) return;
  const PermissionSet* set = nullptr;
  // The default set comes first, then a named set, and only then a single permission, so a set
  // hides a permission with the same identifier.
  if (id == "default" && manifest->second.default_set) set = &*manifest->second.default_set;
  if (set == nullptr) {
    auto found = manifest->second.sets.find(id);
    if (found != manifest->second.sets.end()) set = &found->second;
  }
  if (set != nullptr) {
    // Without the added prefix a bare member would be looked up in the application's manifest. In
    // "core:event", "allow-listen" becomes "core:event:allow-listen"; the members of "core"
    // already hold a colon and pass unchanged.
    for (const std::string& member : set->members) {
      // A bare member names a permission of the set's own manifest.
      std::string qualified = member.find(':') == std::string::npos && manifest_name != kAppManifest
                                  ? std::string(manifest_name) + ":" + member
                                  : member;
      expand(manifests, qualified, depth + 1, commands);
    }
    return;
  }
  auto permission = manifest->second.permissions.find(id);
  if (permission == manifest->second.permissions.end()) return;
  for (const std::string& command : permission->second.commands_allowed) {
    commands.push_back(command_key(manifest_name, command));
  }
}

}  // namespace

// The order of the entries does not matter, since references are followed only in resolve_grants.
// Names must be unique: emplace keeps the first entry and ignores a second one with the same name.
Manifests permission_manifests() {
  Manifests manifests;
  manifests.emplace(std::string(kAppManifest), app_manifest());

  PermissionManifest core;
  // "core" has no permissions of its own; its default set fans out to nine other manifests. A name
  // here without a matching manifest below would silently grant nothing.
  core.default_set = PermissionSet{"default",
                                   "",
                                   {"core:path:default", "core:event:default", "core:window:default",
                                    "core:webview:default", "core:app:default", "core:image:default",
                                    "core:resources:default", "core:menu:default", "core:tray:default"}};
  manifests.emplace("core", std::move(core));
  manifests.emplace("core:app", default_manifest({"version", "name", "identifier", "bundle_type", "framework_version",
                                                  "supports_multiple_windows", "register_listener",
                                                  "remove_listener"}));
  manifests.emplace("core:event", default_manifest({"listen", "unlisten", "emit", "emit_to"}));
  manifests.emplace("core:image", default_manifest({"new", "from_bytes", "from_path", "rgba", "size"}));
  manifests.emplace("core:menu",
                    default_manifest({"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get",
                                      "popup", "create_default", "set_as_app_menu", "set_as_window_menu",
                                      "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
                                      "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp",
                                      "is_checked", "set_checked", "set_icon"}));
  manifests.emplace("core:path", default_manifest({"resolve_directory", "resolve", "normalize", "join", "dirname",
                                                   "extname", "basename", "is_absolute"}));
  manifests.emplace("core:resources", default_manifest({"close"}));
  manifests.emplace("core:tray", default_manifest({"new", "get_by_id", "remove_by_id", "set_icon", "set_menu",
                                                   "set_tooltip", "set_title", "set_visible", "set_temp_dir_path",
                                                   "set_icon_as_template", "set_icon_with_as_template",
                                                   "set_show_menu_on_left_click"}));
  manifests.emplace("core:webview", default_manifest({"get_all_webviews", "webview_position", "webview_size",
                                                      "internal_toggle_devtools"}));
  manifests.emplace(
      "core:window",
      default_manifest({"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
                        "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
                        "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible",
                        "is_enabled", "title", "current_monitor", "primary_monitor", "monitor_from_point",
                        "available_monitors", "cursor_position", "theme", "is_always_on_top", "activity_name",
                        "scene_identifier", "internal_toggle_maximize"}));
  manifests.emplace("deep-link", default_manifest({"get_current"}));
  manifests.emplace("dialog", default_manifest({"message", "save", "open"}));

  // The file-system plugin's default set names three of its own sets; their contents are
  // the plugin's and no capability refers to them.
  PermissionManifest fs;
  fs.default_set = PermissionSet{"default", "", {"create-app-specific-dirs", "read-app-specific-dirs-recursive",
                                                 "deny-default"}};
  // The empty sets make the three names resolvable, so expanding "fs:default" succeeds and adds no
  // command.
  for (const std::string& id : fs.default_set->members) fs.sets.emplace(id, PermissionSet{id, "", {}});
  manifests.emplace("fs", std::move(fs));

  manifests.emplace("velmora-device", PermissionManifest{});

  PermissionManifest opener = default_manifest({"open_url", "reveal_item_in_dir"});
  // The default set now has three members but still yields two command keys, because the added
  // permission allows no command by itself.
  opener.default_set->members.push_back("allow-default-urls");
  opener.permissions.emplace("allow-default-urls", Permission{"allow-default-urls", {}, {}});
  manifests.emplace("opener", std::move(opener));

  manifests.emplace("updater", default_manifest({"check", "download", "install", "download_and_install"}));
  return manifests;
}

std::vector<Capability> app_capabilities() {
  std::vector<std::string> site_patterns;
  for (std::string_view origin : SITE_ORIGINS) site_patterns.push_back(std::string(origin) + "/*");
  // Both capabilities are local, so a local page in "main" gets the union of the two lists. Site
  // pages get only the second: "bridge" and the four event commands. Adding a reference there
  // opens its commands to remote pages.
  return {
      Capability{"local_capability", true, {}, {"main"}, {"core:default", "allow-bridge", "allow-launch-info"}},
      Capability{"site_capability", true, std::move(site_patterns), {"main"}, {"allow-bridge", "core:event:default"}},
  };
}

GrantTable resolve_grants(const Manifests& manifests, const std::vector<Capability>& capabilities) {
  GrantTable grants;
  for (const Capability& capability : capabilities) {
    std::vector<std::string> commands;
    // The list is fresh for each capability, so commands of one never pick up the windows or
    // patterns of another.
    for (const std::string& reference : capability.permissions) expand(manifests, reference, 0, commands);
    for (const std::string& command : commands) {
      // The entry is created on first use and shared by the capabilities. "bridge" gets a local
      // grant from the first, then a local one and one per site origin from the second.
      auto& list = grants[command];
      if (capability.local) list.push_back(CommandGrant{true, {}, capability.windows});
      for (const std::string& pattern : capability.remote_patterns) {
        list.push_back(CommandGrant{false, pattern, capability.windows});
      }
    }
  }
  return grants;
}

// The grants are a snapshot of the other two tables. Changing a manifest or capability afterwards
// has no effect until resolve_grants runs again.
PermissionTables permission_tables() {
  PermissionTables tables;
  tables.manifests = permission_manifests();
  tables.capabilities = app_capabilities();
  tables.grants = resolve_grants(tables.manifests, tables.capabilities);
  return tables;
}

bool is_local_page(std::string_view url) {
  return framework::is_app_url(url) || framework::is_scheme_url(offline::kStorySchemeName, url) ||
         framework::is_scheme_url(offline::kCoverSchemeName, url);
}

// Compares whole origins, so the path of the page plays no part. A plain prefix test on the text
// would also accept a longer host name that merely begins with the same letters.
bool matches_url_pattern(std::string_view pattern, std::string_view url) {
  if (!pattern.ends_with("/*")) return false;
  auto parsed = parse_url(url);
  if (!parsed) return false;
  auto origin = url_origin(*parsed);
  return origin && *origin == pattern.substr(0, pattern.size() - 2);
}

bool is_invocation_allowed(const GrantTable& grants, std::string_view command, std::string_view window_label,
                           std::string_view page_url) {
  auto found = grants.find(command);
  if (found == grants.end()) return false;
  // fnmatch needs a terminated string, which a string_view does not promise, hence the copy.
  const std::string label(window_label);
  const bool local = is_local_page(page_url);
  for (const CommandGrant& grant : found->second) {
    bool window_matches = false;
    for (const std::string& pattern : grant.windows) {
      // fnmatch returns 0 for a match. The pattern "main" has no wildcard and so matches that
      // label alone.
      if (::fnmatch(pattern.c_str(), label.c_str(), 0) == 0) window_matches = true;
    }
    if (!window_matches) continue;
    // Window and page must both fit the same grant; a window match from one grant cannot be
    // combined with a page match from another. A local grant leaves `url_pattern` unused, and a
    // remote one looks only at the page's origin.
    if (grant.local ? local : matches_url_pattern(grant.url_pattern, page_url)) return true;
  }
  return false;
}

}  // namespace velmora::config
