#pragma once
// The self-update check on the framework's updater service. One check at a time per
// process: a second one answers "busy" without beginning. A check asks the release
// addresses of `release_file_urls` for "updater.json" in order, compares the first usable
// manifest's version with the running one, asks the user, then downloads the package and
// installs it only after its minisign signature verified against the configured key.
//
// Statuses: "current" (no newer version), "busy" (a check is running), "unavailable" (no
// check was possible: no usable key, no endpoint answered), "install_failed" (the download,
// the signature check or the install step failed) and "handled" (the user was asked: the
// update was installed, or declined).
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/runtime.hpp"
#include "framework/src/core/app.hpp"
#include "framework/src/services/updater.hpp"

namespace velmora::bridge {

/// The latest release's files on the source-hosting service; `release_file_urls` appends the
/// file name.
inline constexpr std::string_view kReleaseDownloadBase = "https://github.com/velmora-app/velmora/releases/latest/download/";

/// origin + "/downloads/app/latest/" + file, the same on the other site origin, then the
/// file of the latest release on the source-hosting service. An origin that is not one of
/// the site origins is still asked first, then both site origins in table order.
std::vector<std::string> release_file_urls(std::string_view origin, std::string_view file);

struct UpdateServiceOptions {
  /// Public key and running version; the endpoint list is replaced at every check.
  framework::UpdaterConfig config;
  /// Fetches of the manifest and of the package.
  framework::Fetch fetch_manifest;
  framework::Fetch fetch_package;
  /// Asks the user whether to install `manifest` (texts in `locale`); false declines.
  std::function<Task<bool>(const framework::UpdateManifest& manifest, std::string locale)> confirm;
  /// The install step; blocking, run on the blocking pool. Sees only verified updates.
  std::function<Result<void>(const framework::VerifiedUpdate& update)> install;
};

class UpdateService {
 public:
  explicit UpdateService(UpdateServiceOptions options) : options_(std::move(options)) {}

  /// One check with the release addresses of `origin`; one of the five statuses. Any
  /// thread; never fails.
  Task<std::string> check(std::string origin, std::string locale);

  /// `UPDATE_CHECK_STARTED`: set by every check that begins and by the first ready site
  /// page; never cleared. Returns the previous value (one atomic exchange).
  bool mark_started() { return started_.exchange(true); }
  [[nodiscard]] bool started() const { return started_.load(); }

 private:
  Task<std::string> run_check(std::string origin, std::string locale);

  UpdateServiceOptions options_;
  std::atomic<bool> running_{false};
  std::atomic<bool> started_{false};
};

/// The production service: the updater plugin's configuration, `https_get` for manifests,
/// the libcurl client for packages, a yes/no dialog and the framework's install step.
std::shared_ptr<UpdateService> make_update_service(const framework::App& app);

/// Starts `check` on the application's update service as a detached task and returns at
/// once; its status is not read. Nothing happens without a registered service.
void spawn_update_check(const framework::App& app, std::string origin, std::string locale);

}  // namespace velmora::bridge
