/*
 * Turns the text of an update manifest into a checked record for the one platform this program
 * runs as. The schema and version are tested first, then the platform's package entry, and the
 * record is returned only when every required part has passed. The signature is copied as text and
 * not verified here.
 */
#include "framework/src/services/update_manifest.hpp"

#include "base/text.hpp"
#include "base/url.hpp"

namespace velmora::framework {
namespace {

// Null stands for both a missing member and one that is not a string. The pointer leads into the
// parsed document, so it must not outlive it.
const std::string* text_member(const Json& object, std::string_view key) {
  const Json* value = object.find(key);
  return value != nullptr ? value->if_string() : nullptr;
}

}  // namespace

Result<UpdateManifest> parse_update_manifest(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_object()) return fail("update_manifest");
  const std::string* schema = text_member(*parsed, "schema");
  const std::string* version_text = text_member(*parsed, "version");
  if (schema == nullptr || *schema != kUpdateSchema || version_text == nullptr) return fail("update_manifest");
  auto version = parse_version(*version_text);
  if (!version) return fail("update_manifest");

  UpdateManifest manifest;
  manifest.version = std::move(*version);
  // The text is kept as written beside the parsed form, which drops a leading "v".
  manifest.version_text = *version_text;
  if (const std::string* notes = text_member(*parsed, "notes")) manifest.notes = *notes;
  if (const std::string* date = text_member(*parsed, "pub_date")) manifest.pub_date = *date;

  const Json* platforms = parsed->find("platforms");
  if (platforms == nullptr || !platforms->is_object()) return fail("update_manifest");
  const Json* entry = platforms->find(kUpdatePlatform);
  // A separate error, since the manifest may be sound and just offer nothing for this platform.
  // Other platforms' entries are not examined.
  if (entry == nullptr) return fail("update_platform");
  const std::string* url = entry->is_object() ? text_member(*entry, "url") : nullptr;
  const std::string* signature = entry->is_object() ? text_member(*entry, "signature") : nullptr;
  const std::string* format = entry->is_object() ? text_member(*entry, "format") : nullptr;
  if (url == nullptr || signature == nullptr || format == nullptr) return fail("update_manifest");
  auto parsed_url = parse_url(*url);
  // Only https: the signature protects the bytes, but a plain download would still tell
  // every observer what is being installed.
  if (!parsed_url || ascii_lower(parsed_url->scheme()) != "https" || !parsed_url->has_authority()) {
    return fail("update_manifest");
  }
  // The match is exact, so "AppImage" is rejected.
  if (*format == "appimage") {
    manifest.format = PackageFormat::appimage;
  } else if (*format == "deb") {
    manifest.format = PackageFormat::deb;
  } else {
    return fail("update_manifest");
  }
  manifest.url = *url;
  manifest.signature = *signature;
  return manifest;
}

}  // namespace velmora::framework
