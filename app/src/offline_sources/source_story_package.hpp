#pragma once
// What a source story install makes of the story before it fetches anything: the package
// the chapter is listed with (the source catalog's, or one made from the story, then changed
// by what the story says of itself) and the story's offline document.
#include <string_view>

#include "app/src/offline/catalog_records.hpp"
#include "app/src/offline/story_source_ids.hpp"
#include "app/src/offline_sources/portable_story.hpp"
#include "base/json.hpp"

namespace velmora::offline {

/// The first package of `catalog` (when given) whose id is `story_id`, else the package of a
/// row made from the story (its "title", else the id; its thumbnail; no group; 0 bytes).
/// Then the story's own members apply: a non-null "title" (also the first episode's), a
/// non-null "chapterName" as the group, a non-empty text "chapterKey" as the groupId, and the
/// portable story's thumbnail, else a text "episodeImage". A package without episodes gets
/// the one episode a row would give it, so the chapter can be opened.
Package source_story_package(const Catalog* catalog, std::string_view story_id, const PortableStory& story);

/// The document the story player reads as "offline/document.json": {"story", "live2d",
/// "characters", "project" (null for none), "provider"} (true for the gbp and sekai sources).
Json story_document(const PortableStory& story, Provider provider);

}  // namespace velmora::offline
