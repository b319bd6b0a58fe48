#pragma once
// A story release of server "jp" on the fake site: pointer, catalog, common and episode
// manifests and their objects, built from maps that each test edits before `publish`.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/offline/catalog_pointer.hpp"
#include "base/crypto.hpp"
#include "tests/offline/fake_site.hpp"

namespace velmora::offline::testing_support {

inline constexpr std::string_view kReleaseId = "r-0123456789abcdef0123";

struct ReleaseSite {
  /// Resource name -> object content, per manifest.
  std::map<std::string, std::string> common = {{"api/v1/servers/jp/stories", "S"},
                                               {"api/v1/servers/jp/story-runtime", "R"},
                                               {"api/v1/servers/jp/characters", "C"},
                                               {"api/v1/servers/jp/bands", "B"}};
  std::map<std::string, std::string> episode = {{"api/v1/servers/jp/stories/e1", "episode one"},
                                                {"media/bg/one.png", "PNG"}};
  std::string episode_manifest_override;  // when set, the catalog names this digest
  std::string extra_object_json;          // appended inside the episode manifest's "objects"

  static std::string manifest_json(const std::map<std::string, std::string>& files,
                                   const std::string& extra = {}) {
    std::string resources;
    std::string objects;
    for (const auto& [name, bytes] : files) {
      const std::string digest = sha256_hex(bytes);
      // Appended piece by piece: GCC 12 at -O2 warns about `"," + std::string(...)`.
      resources.append(resources.empty() ? "\"" : ",\"")
          .append(name)
          .append(R"(":{"sha256":")")
          .append(digest)
          .append("\"}");
      objects.append(objects.empty() ? "\"" : ",\"")
          .append(digest)
          .append(R"(":{"bytes":)")
          .append(std::to_string(bytes.size()))
          .append(R"(,"mediaType":"application/octet-stream"})");
    }
    if (!extra.empty()) objects += "," + extra;
    return R"({"schema":"velmora-story-offline-v2","resources":{)" + resources + R"(},"objects":{)" +
           objects + "}}";
  }

  /// Every file of the release by its site path: pointer, catalog, manifests, objects.
  [[nodiscard]] std::map<std::string, std::string> files() const {
    const std::string base = "/downloads/stories/jp";
    const std::string root = base + "/" + std::string(kReleaseId);
    const std::string common_text = manifest_json(common);
    const std::string episode_text = manifest_json(episode, extra_object_json);
    const std::string episode_digest =
        episode_manifest_override.empty() ? sha256_hex(episode_text) : episode_manifest_override;
    const std::string catalog = R"({"schema":"velmora-story-offline-v2","server":"jp","common":")" +
                                sha256_hex(common_text) +
                                R"(","packages":[{"id":"c1","title":"Chapter one","bytes":0,
        "episodes":[{"id":"e1","title":"Episode one","manifest":")" +
                                episode_digest + R"("}]}]})";
    const std::string pointer = R"({"schema":"velmora-story-offline-v2","server":"jp","releaseId":")" +
                                std::string(kReleaseId) + R"(","sha256":")" + sha256_hex(catalog) + "\"}";
    std::map<std::string, std::string> out;
    out[base + "/latest.json"] = pointer;
    out[root + "/manifests/" + sha256_hex(catalog) + ".json"] = catalog;
    out[root + "/manifests/" + sha256_hex(common_text) + ".json"] = common_text;
    out[root + "/manifests/" + sha256_hex(episode_text) + ".json"] = episode_text;
    for (const auto* files : {&common, &episode}) {
      for (const auto& [name, bytes] : *files) out[root + "/objects/" + sha256_hex(bytes)] = bytes;
    }
    return out;
  }

  void publish(FakeSite& site) const {
    for (auto& [path, bytes] : files()) site.route(path, {200, "OK", {}, std::move(bytes)});
  }
};

/// The site path of the release object holding `bytes`.
inline std::string object_route(std::string_view bytes) {
  return "/downloads/stories/jp/" + std::string(kReleaseId) + "/objects/" + sha256_hex(bytes);
}

/// Adds five objects of 4 MiB to the episode and returns their contents; `trickle` then
/// has the site send each in 16 KiB parts 10 ms apart (about 2.6 s an object).
inline std::vector<std::string> add_large_objects(ReleaseSite& release) {
  std::vector<std::string> large;
  for (char fill = 'a'; fill < 'f'; ++fill) {
    large.push_back(std::string(std::size_t{4} << 20, fill));
    release.episode["media/large/" + std::string(1, fill)] = large.back();
  }
  return large;
}

/// Routes the objects to trickle in; call after `publish`.
inline void trickle(FakeSite& site, const std::vector<std::string>& objects) {
  for (const std::string& bytes : objects) {
    site.route(object_route(bytes), {200, "OK", {}, bytes, {}, 16384, std::chrono::milliseconds(10)});
  }
}

}  // namespace velmora::offline::testing_support
