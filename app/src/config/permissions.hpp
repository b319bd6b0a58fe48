#pragma once
// Which page may invoke which IPC command: the permission manifests (the application's own
// and the default sets of the framework's and the plugins' manifests), the application's two
// capabilities for window "main", the grants resolved from them, and the check the framework
// calls before any command handler runs.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::config {

/// Plugin name of the application's own manifest.
inline constexpr std::string_view kAppManifest = "__app-acl__";

struct Permission {
  std::string identifier;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  /// References: a bare identifier within the same manifest, or "<plugin>:<identifier>".
  std::vector<std::string> members;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> sets;
};

struct Capability {
  std::string identifier;
  bool local = false;
  std::vector<std::string> remote_patterns;  // "<origin>/*"
  std::vector<std::string> windows;          // shell-style globs on the window label
  std::vector<std::string> permissions;      // references, in order
};

struct CommandGrant {
  bool local = false;
  std::string url_pattern;  // set for a remote grant
  std::vector<std::string> windows;
  friend bool operator==(const CommandGrant&, const CommandGrant&) = default;
};

using GrantTable = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct PermissionTables {
  std::map<std::string, PermissionManifest, std::less<>> manifests;
  std::vector<Capability> capabilities;
  GrantTable grants;
};

/// The manifests by plugin name (17 entries; the framework's and plugins' manifests carry
/// their default sets and the permissions those sets name).
std::map<std::string, PermissionManifest, std::less<>> permission_manifests();

/// `local_capability`, then `site_capability`, both for window "main".
std::vector<Capability> app_capabilities();

/// Expands every capability's references (sets to their members, recursively; permissions
/// to their allowed commands) and appends, per command reached, one grant per execution
/// context: local first, then one per remote pattern. Commands of a plugin manifest are
/// keyed "plugin:<group>|<command>"; the application's by their bare names. A reference
/// that names nothing is skipped.
GrantTable resolve_grants(const std::map<std::string, PermissionManifest, std::less<>>& manifests,
                          const std::vector<Capability>& capabilities);

/// The three tables above.
PermissionTables permission_tables();

/// True for a page of the application's own page origin and for the pages of its custom
/// schemes ("velmora-story", "velmora-cover") as the framework presents them.
bool is_local_page(std::string_view url);

/// True when `url` matches the remote pattern "<origin>/*": its origin (default port
/// dropped) equals `<origin>` byte for byte. Opaque origins never match.
bool matches_url_pattern(std::string_view pattern, std::string_view url);

/// The decision for one invocation: some grant of `command` whose window pattern matches
/// `window_label`, and which is local for a local page or remote with a pattern matching
/// `page_url`. The framework refuses the others with "Command <name> not allowed by ACL".
bool is_invocation_allowed(const GrantTable& grants, std::string_view command, std::string_view window_label,
                           std::string_view page_url);

}  // namespace velmora::config
