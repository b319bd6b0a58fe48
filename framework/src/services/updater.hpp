#pragma once
// The updater service: check (endpoints in order, first usable manifest wins), download,
// verify (minisign against the configured key), install (Linux step below). The HTTP
// client is the caller's: the framework takes a fetch function, so it needs no network
// stack of its own.
//
// Install on Linux, after a successful signature check only:
// - "appimage" while the program runs from an AppImage ($APPIMAGE names a file): the new
//   image is written beside it (same folder, so the rename is atomic), made executable
//   (0755), flushed and renamed over the running image; the next start runs the new one.
// - "deb": written to `<download_dir>/velmora-<version>.deb` and handed to the opener (the
//   desktop's package installer asks the user).
// - anything else: "install_failed".
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/runtime.hpp"
#include "framework/src/core/folders.hpp"
#include "framework/src/services/minisign.hpp"
#include "framework/src/services/update_manifest.hpp"

namespace velmora::framework {

class App;
struct Plugin;

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // manifest URLs, tried in order
  std::string pubkey;                  // Base64 of the minisign public key file
  std::string current_version;         // "0.4.3"
};

/// Reads {"endpoints": [...], "pubkey": "..."} (other keys ignored). Error "updater_config".
Result<UpdaterConfig> parse_updater_config(const Json& settings, std::string current_version);

/// Fetches the whole body of an https URL; an error text for transport failures and
/// non-2xx statuses.
using Fetch = std::function<Task<Result<std::string>>(std::string url)>;

/// A download whose signature has been checked. Only `verify_update` makes one.
class VerifiedUpdate {
 public:
  [[nodiscard]] const UpdateManifest& manifest() const noexcept { return manifest_; }
  [[nodiscard]] const std::string& bytes() const noexcept { return bytes_; }

 private:
  friend Result<VerifiedUpdate> verify_update(UpdateManifest, std::string, const MinisignKey&);
  VerifiedUpdate(UpdateManifest manifest, std::string bytes) : manifest_(std::move(manifest)), bytes_(std::move(bytes)) {}
  UpdateManifest manifest_;
  std::string bytes_;
};

/// Errors of `verify_minisign`.
Result<VerifiedUpdate> verify_update(UpdateManifest manifest, std::string bytes, const MinisignKey& key);

/// Tries `endpoints` in order; the first that answers with a parseable manifest decides.
/// None when that manifest's version is not newer than `current_version`. Errors: the last
/// endpoint's failure when none answered usably, "invalid_version" for a bad current one.
Task<Result<std::optional<UpdateManifest>>> check_for_update(const UpdaterConfig& config, Fetch fetch);

/// Downloads the manifest's package and verifies it against the configured key. Errors:
/// "minisign_key", the fetch's, and those of `verify_update`.
Task<Result<VerifiedUpdate>> download_update(const UpdaterConfig& config, const UpdateManifest& manifest,
                                             Fetch fetch);

struct InstallTarget {
  /// The running AppImage ($APPIMAGE), when there is one.
  std::optional<std::filesystem::path> appimage;
  /// Where a .deb is written before it is handed to the opener.
  std::filesystem::path download_dir;
  /// Opens the written .deb (the opener's `open`).
  std::function<Result<void>(const std::string&)> open;
};

/// The install step above. Blocking (file work): run it on the blocking pool. Error
/// "install_failed" for every failure.
Result<void> install_update(const VerifiedUpdate& update, const InstallTarget& target);

/// The "updater" plugin: reads its settings and manages `UpdaterConfig`.
Plugin updater_plugin();

}  // namespace velmora::framework
