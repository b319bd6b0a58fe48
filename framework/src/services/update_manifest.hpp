#pragma once
// The update manifest, served at each updater endpoint:
//
//   {
//     "schema": "velmora-update-v1",
//     "version": "0.4.4",                      semantic version of the release
//     "notes": "...",                          optional, shown in the update prompt
//     "pub_date": "2025-01-31T12:00:00Z",      optional, RFC 3339
//     "platforms": {
//       "linux-x86_64": {
//         "url": "https://.../velmora-0.4.4-x86_64.AppImage",
//         "signature": "<Base64 of the minisign signature file of the download>",
//         "format": "appimage"                  or "deb"
//       }
//     }
//   }
//
// Unknown keys are ignored; other platforms' entries are skipped.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "framework/src/services/semver.hpp"

namespace velmora::framework {

inline constexpr std::string_view kUpdateSchema = "velmora-update-v1";
/// This build's platform key.
inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";

enum class PackageFormat { appimage, deb };

struct UpdateManifest {
  Version version;
  std::string version_text;
  std::string notes;
  std::string pub_date;
  std::string url;        // https only
  std::string signature;  // Base64 of the signature file
  PackageFormat format = PackageFormat::appimage;
};

/// Errors "update_manifest" (malformed JSON, a wrong schema, a missing or mistyped key, a
/// URL that is not https), "update_platform" (no entry for this platform).
Result<UpdateManifest> parse_update_manifest(std::string_view text);

}  // namespace velmora::framework
