/*
 * Builds what a story's chapter is stored with before any asset is fetched: the package record and
 * the player's document. The package starts as a copy of a catalog entry or as one derived from a
 * catalog row, and the story's own members then overwrite it field by field. A member that is
 * missing or of an unusable kind leaves the earlier value standing.
 */
#include "app/src/offline_sources/source_story_package.hpp"

#include "app/src/offline_sources/catalog_row.hpp"

namespace velmora::offline {

namespace {

// Null both when the story is not a JSON object and when the name is absent, so callers need one
// test. The pointer refers into `story` and is good only as long as that lives.
const Json* story_member(const PortableStory& story, std::string_view name) {
  const JsonObject* object = story.story.if_object();
  return object == nullptr ? nullptr : object->find(name);
}

Package package_made_from_story(std::string_view story_id, const PortableStory& story) {
  CatalogRow row;
  row.id = std::string(story_id);
  const Json* title = story_member(story, "title");
  row.title = title != nullptr ? *title : Json(row.id);
  row.thumbnail = story.thumbnail;
  return package_from_row(row);
}

}  // namespace

Package source_story_package(const Catalog* catalog, std::string_view story_id, const PortableStory& story) {
  Package package;
  const Package* listed = nullptr;
  if (catalog != nullptr) {
    for (const Package& candidate : catalog->packages) {
      if (candidate.id == story_id) {
        listed = &candidate;
        break;
      }
    }
  }
  package = listed != nullptr ? *listed : package_made_from_story(story_id, story);
  // Must run before the title step below, which writes through `episodes.front()`; on an empty
  // list that would be undefined behaviour.
  if (package.episodes.empty()) {
    package.episodes.push_back(Episode{std::string(story_id), package.title, std::nullopt, package.thumbnail, std::nullopt});
  }

  if (const Json* title = story_member(story, "title"); title != nullptr && !title->is_null()) {
    package.title = *title;
    package.episodes.front().title = *title;
  }
  if (const Json* group = story_member(story, "chapterName"); group != nullptr && !group->is_null()) {
    package.group = *group;
  }
  if (const Json* key = story_member(story, "chapterKey"); key != nullptr && key->is_string() && !key->as_string().empty()) {
    package.group_id = key->as_string();
  }
  if (story.thumbnail) {
    package.thumbnail = story.thumbnail;
  } else if (const Json* image = story_member(story, "episodeImage"); image != nullptr && image->is_string()) {
    package.thumbnail = image->as_string();
  }
  return package;
}

Json story_document(const PortableStory& story, Provider provider) {
  JsonObject document;
  document.set("story", story.story);
  document.set("live2d", Json(story.live2d));
  document.set("characters", Json(story.characters));
  // A story without a project still gets the key, with null as its value.
  document.set("project", story.project.value_or(Json(nullptr)));
  document.set("provider", Json(provider != Provider::community));
  return Json(std::move(document));
}

}  // namespace velmora::offline
