#include "app/src/offline_sources/asset_url.hpp"

#include <array>
#include <cstddef>
#include <vector>

#include "app/src/config/plugin_settings.hpp"
#include "app/src/offline/scheme_path.hpp"
#include "app/src/pages/site_origins.hpp"
#include "base/text.hpp"

namespace velmora::offline {
namespace {

// A folder of story files: the first segments of a path, each a list of accepted values
// ("a|b") or "*" for any value, and the fewest segments a file in it has.
struct StoryFolder {
  std::array<std::string_view, 7> steps;
  std::size_t min_segments;
};

constexpr std::array<StoryFolder, 5> kStoryFolders = {{
    {{"runtime|objects|assets", "jp|intl"}, 3},
    {{"api", "v1", "garupa", "bestdori", "*", "raw", "res|assets"}, 8},
    {{"api", "v1", "sekai", "*", "media|live2d-file|live2d-model|live2d-expression"}, 6},
    {{"api", "v1", "community", "stories", "*", "assets"}, 8},
    {{"api", "v1", "servers", "jp|intl", "sources"}, 6},
}};

// Paths of the two provider archives, compared in URL form.
constexpr std::array<std::string_view, 2> kProviderPrefixes = {"/api/v1/garupa/bestdori/", "/api/v1/sekai/"};

bool step_accepts(std::string_view step, std::string_view segment) {
  if (step == "*") return true;
  for (const auto value : split_text(step, '|')) {
    if (value == segment) return true;
  }
  return false;
}

bool in_story_folder(const std::vector<std::string_view>& segments) {
  for (const auto& folder : kStoryFolders) {
    if (segments.size() < folder.min_segments) continue;
    bool matches = true;
    for (std::size_t i = 0; i < folder.steps.size() && !folder.steps[i].empty(); ++i) {
      if (!step_accepts(folder.steps[i], segments[i])) {
        matches = false;
        break;
      }
    }
    if (matches) return true;
  }
  return false;
}

bool is_provider_path(std::string_view path) {
  for (const auto prefix : kProviderPrefixes) {
    if (path.starts_with(prefix)) return true;
  }
  return false;
}

bool is_site_host(std::string_view host) {
  for (const auto origin : SITE_ORIGINS) {
    if (host == config::site_host(origin)) return true;
  }
  return false;
}

}  // namespace

std::optional<WebUrl> resolve_asset_url(const WebUrl& base, std::string_view text, RelativeUrls relative) {
  if (text.empty()) return std::nullopt;
  if (relative == RelativeUrls::refused && !text.starts_with('/') && !text.starts_with("https://")) {
    return std::nullopt;
  }
  auto url = parse_web_url(text, &base);
  if (!url) return std::nullopt;
  // The parser has already dropped ":443", so any port left is another one.
  if (url->scheme() != "https" || url->port() || !url->username().empty() || !url->password().empty()) {
    return std::nullopt;
  }
  if (!is_site_host(url->host())) return std::nullopt;
  // Either site host serves the same files; fetch from the one the document came from.
  if (!url->set_hostname(base.host())) return std::nullopt;
  url->remove_fragment();
  const auto decoded = decode_scheme_path(url->path());
  if (!decoded || !in_story_folder(split_text(*decoded, '/'))) return std::nullopt;
  if (!is_provider_path(url->path()) && is_provider_path(base.path())) return std::nullopt;
  return std::move(*url);
}

Result<std::string> append_query(const WebUrl& url) {
  auto key = decode_scheme_path(url.path());
  if (!key) return key;
  if (const auto query = url.query()) {
    *key += '?';
    *key += *query;
  }
  return key;
}

}  // namespace velmora::offline
