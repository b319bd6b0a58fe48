#pragma once
// The portable story: the form in which the product site hands out one story of an outside
// story source for offline reading (its story data, the models and characters it uses, and
// the asset files it needs, each pinned by size and digest), and its fetch from the site.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/offline/offline_http_client.hpp"
#include "app/src/offline/story_source_ids.hpp"
#include "app/src/offline_sources/pin.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/runtime.hpp"
#include "base/web_url.hpp"

namespace velmora::offline {

/// The schema of portable stories and of the catalogs built from the source lists.
inline constexpr std::string_view kPortableStorySchema = "velmora-portable-story-v1";

struct PortableStory {
  std::string schema;
  Json story;  // the story's own data; a fetched story always holds an object here
  std::vector<Json> live2d;
  std::vector<Json> characters;
  std::optional<Json> project;
  std::optional<std::string> thumbnail;
  std::vector<Pin> assets;

  friend bool operator==(const PortableStory&, const PortableStory&) = default;
};

/// Reads {"url","sha256","bytes"} (all required) or the array of the three. Errors: the JSON
/// reader's messages.
Result<Pin> deserialize_pin(const Json& value);

/// Reads a portable story: "schema" and "story" required; "live2d", "characters" and
/// "assets" lists that default to empty (null fails); "project" and "thumbnail" optional.
/// The array form needs at least six values. Errors: the JSON reader's messages.
Result<PortableStory> deserialize_portable_story(const Json& value);

/// A portable story with the URL it was read from: the base of every asset URL the story
/// names.
struct FetchedStory {
  WebUrl url;
  PortableStory story;
};

/// The story's document URL on the site: "<origin><source path>/<id>/offline" for the
/// community source, "<origin><source path>/offline/<id>" for the providers. Errors:
/// "story_episode" for an id the provider does not accept; the URL parser's text.
Result<WebUrl> portable_story_url(const ProviderServer& provider, std::string_view story_id,
                                       std::string_view site_origin);

/// Fetches and checks the portable story `story_id` of `provider` from the site at
/// `site_origin`. Errors: "story_episode" (before any fetch), the URL parser's text,
/// `fetch_document`'s texts, the JSON reader's messages, "story_manifest" (another schema,
/// or a story that is not a JSON object). Takes no lock.
Task<Result<FetchedStory>> fetch_portable_story(ProviderServer provider, std::string story_id,
                                                std::string site_origin, HttpClient client);

}  // namespace velmora::offline
