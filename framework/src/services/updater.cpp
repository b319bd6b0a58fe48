#include "framework/src/services/updater.hpp"

#include <sys/stat.h>

#include <system_error>

#include "base/files.hpp"
#include "framework/src/core/app.hpp"

namespace velmora::framework {

Result<UpdaterConfig> parse_updater_config(const Json& settings, std::string current_version) {
  UpdaterConfig config;
  config.current_version = std::move(current_version);
  const Json* endpoints = settings.find("endpoints");
  const Json* pubkey = settings.find("pubkey");
  if (endpoints == nullptr || !endpoints->is_array() || pubkey == nullptr || !pubkey->is_string()) {
    return fail("updater_config");
  }
  for (const Json& endpoint : endpoints->as_array()) {
    if (!endpoint.is_string()) return fail("updater_config");
    config.endpoints.push_back(endpoint.as_string());
  }
  config.pubkey = pubkey->as_string();
  return config;
}

Result<VerifiedUpdate> verify_update(UpdateManifest manifest, std::string bytes, const MinisignKey& key) {
  auto checked = verify_minisign(as_bytes(bytes), manifest.signature, key);
  if (!checked) return fail(checked.error());
  return VerifiedUpdate(std::move(manifest), std::move(bytes));
}

Task<Result<std::optional<UpdateManifest>>> check_for_update(const UpdaterConfig& config, Fetch fetch) {
  auto current = parse_version(config.current_version);
  if (!current) co_return fail(current.error());
  Error last = "no update endpoint";
  for (const auto& endpoint : config.endpoints) {
    auto body = co_await fetch(endpoint);
    if (!body) {
      last = body.error();
      continue;
    }
    auto manifest = parse_update_manifest(*body);
    if (!manifest) {
      last = manifest.error();
      continue;
    }
    if (compare_versions(manifest->version, *current) != std::strong_ordering::greater) {
      co_return std::optional<UpdateManifest>();
    }
    co_return std::optional<UpdateManifest>(std::move(*manifest));
  }
  co_return fail(last);
}

Task<Result<VerifiedUpdate>> download_update(const UpdaterConfig& config, const UpdateManifest& manifest, Fetch fetch) {
  auto key = parse_minisign_key(config.pubkey);
  if (!key) co_return fail(key.error());
  auto bytes = co_await fetch(manifest.url);
  if (!bytes) co_return fail(bytes.error());
  co_return verify_update(manifest, std::move(*bytes), *key);
}

namespace {

Result<void> replace_appimage(const std::filesystem::path& image, const std::string& bytes) {
  // Beside the image, so the rename stays on one file system and is atomic; the running
  // program keeps its old inode until it exits.
  auto written = write_file_atomic(image, bytes);
  if (!written) return fail(written.error());
  if (::chmod(image.c_str(), 0755) != 0) return fail("chmod failed");
  return {};
}

}  // namespace

Result<void> install_update(const VerifiedUpdate& update, const InstallTarget& target) {
  const UpdateManifest& manifest = update.manifest();
  if (manifest.format == PackageFormat::appimage) {
    if (!target.appimage) return fail("install_failed");
    if (!replace_appimage(*target.appimage, update.bytes())) return fail("install_failed");
    return {};
  }
  if (manifest.format == PackageFormat::deb && target.open) {
    std::error_code error;
    std::filesystem::create_directories(target.download_dir, error);
    if (error) return fail("install_failed");
    // Only the version text, which parsed as a semantic version, goes into the name.
    auto file = target.download_dir / ("velmora-" + manifest.version_text + ".deb");
    if (!write_file_atomic(file, update.bytes())) return fail("install_failed");
    if (!target.open(file.string())) return fail("install_failed");
    return {};
  }
  return fail("install_failed");
}

Plugin updater_plugin() {
  return Plugin{"updater",
                [](App& app) -> Result<void> {
                  auto config = parse_updater_config(app.plugin_settings("updater"), app.config().version);
                  // Without settings there is nothing to check against; the app starts anyway
                  // and the update service answers from the missing state.
                  if (config) app.manage(std::move(*config));
                  return {};
                },
                {}};
}

}  // namespace velmora::framework
