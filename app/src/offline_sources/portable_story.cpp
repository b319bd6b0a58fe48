/*
 * Reads portable stories and their pins from JSON, builds the story's URL on the site, and fetches
 * it. `fetch_portable_story` ties these together: it builds the URL, which also checks the id,
 * awaits the body, parses it, reads the record and last checks schema and story. Each step returns
 * its error at once, so a later step can rely on the earlier ones.
 */
#include "app/src/offline_sources/portable_story.hpp"

#include "app/src/offline/fetch_document.hpp"
#include "app/src/offline/record_form.hpp"

namespace velmora::offline {

namespace {

constexpr std::string_view kPinFields[] = {"url", "sha256", "bytes"};
constexpr RecordShape kPinShape{kPinFields, "struct Pin", 3};

// Positions matter here as well: `deserialize_portable_story` reads by these indexes, from 0 for
// "schema" to 6 for "assets".
constexpr std::string_view kPortableStoryFields[] = {"schema",  "story",     "live2d", "characters",
                                                     "project", "thumbnail", "assets"};
// The "thumbnail" position must be there, null when the story has none; "assets" may be
// left out.
constexpr RecordShape kPortableStoryShape{kPortableStoryFields, "struct PortableStory", 6};

// Lets `list_of` build a list of plain JSON values, copying each element without looking inside
// it.
Result<Json> as_value(const Json& value) { return value; }

}  // namespace

Result<Pin> deserialize_pin(const Json& value) {
  auto record = open_record(value, kPinShape);
  if (!record) return fail(record.error());
  Pin pin;
  FieldReader read(*record);
  read.string(0, pin.url).string(1, pin.sha256).u64(2, pin.bytes);
  if (read.error()) return fail(*read.error());
  return pin;
}

Result<PortableStory> deserialize_portable_story(const Json& value) {
  auto record = open_record(value, kPortableStoryShape);
  if (!record) return fail(record.error());
  PortableStory story;
  FieldReader read(*record);
  read.string(0, story.schema).title(1, story.story, true);
  // The lists default to empty when absent; a null in their place is no list and fails.
  if (record->has(2)) read.nested(2, story.live2d, list_of<Json>(*record, 2, as_value));
  if (record->has(3)) read.nested(3, story.characters, list_of<Json>(*record, 3, as_value));
  // Absent and null both leave `project` empty; without the null test, a null would be stored as a
  // project that is there.
  if (const Json* project = record->get(4); project != nullptr && !project->is_null()) story.project = *project;
  read.optional_string(5, story.thumbnail);
  if (record->has(6)) read.nested(6, story.assets, list_of<Pin>(*record, 6, deserialize_pin));
  if (read.error()) return fail(*read.error());
  return story;
}

Result<WebUrl> portable_story_url(const ProviderServer& provider, std::string_view story_id,
                                       std::string_view site_origin) {
  // The id is put into the path below without escaping, so it has to pass the provider's check
  // first.
  if (!is_valid_story_id(provider.provider, story_id)) return fail("story_episode");
  std::string text(site_origin);
  text += source_api_path(provider);
  if (provider.provider == Provider::community) {
    text += '/';
    text += story_id;
    text += "/offline";
  } else {
    text += "/offline/";
    text += story_id;
  }
  return parse_web_url(text);
}

// The strings are taken by value because the coroutine is suspended during the fetch and a view
// could outlive its text.
Task<Result<FetchedStory>> fetch_portable_story(ProviderServer provider, std::string story_id,
                                                std::string site_origin, HttpClient client) {
  auto url = portable_story_url(provider, story_id, site_origin);
  if (!url) co_return fail(url.error());
  // A copy is handed to the fetch, because `url` itself is still needed for the returned
  // `FetchedStory`.
  std::string document_url(url->href());
  auto body = co_await fetch_document(client, std::move(document_url), std::nullopt);
  if (!body) co_return fail(body.error());
  auto value = parse_json_value(*body);
  if (!value) co_return fail(value.error());
  auto story = deserialize_portable_story(*value);
  if (!story) co_return fail(story.error());
  // Reached only when the record could be read: a document of another schema that also lacks
  // "story" fails earlier with the JSON reader's message.
  if (story->schema != kPortableStorySchema || !story->story.is_object()) co_return fail("story_manifest");
  co_return FetchedStory{std::move(*url), std::move(*story)};
}

}  // namespace velmora::offline
