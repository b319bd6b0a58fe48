/*
 * Turns the "items" of a request into targets in two passes. The first reads the shape of each
 * record and stops at the first error with the reader's message; the second holds the finished
 * list against the count and id limits, with one error word for all of them. A list that is both
 * malformed and too long therefore reports the malformed record.
 */
#include "app/src/offline_queue/offline_targets.hpp"

#include "app/src/offline/story_source_ids.hpp"
#include "base/json_record.hpp"

namespace velmora::offline {

namespace {

// The reads below ask for these fields by position, 0 for server to 3 for title, so a new order
// here needs the same change there.
constexpr std::string_view kFields[] = {"server", "chapter", "episode", "title"};

/// 1 to 240 bytes of UTF-8 none of whose characters is a control character, "/" or "\\".
bool is_plain_id(std::string_view text) {
  if (text.empty() || text.size() > 240) return false;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (i + length > text.size()) return false;
    std::uint32_t code = lead;
    if (length > 1) {
      // Keeps the payload bits of the lead byte. For the bytes C2 85, 0xC2 & 0x1F gives 2, then (2
      // << 6) | 5 gives 0x85, a control character, and the text is refused.
      code = lead & (0xFF >> (length + 1));
      for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == '/' || code == '\\') return false;
    i += length;
  }
  return true;
}

bool within_limits(const OfflineTarget& target) {
  if (auto provider = parse_provider_server(target.server)) {
    if (!is_valid_story_id(provider->provider, target.chapter)) return false;
    return !target.episode || *target.episode == target.chapter;
  }
  if (target.server != "jp" && target.server != "intl") return false;
  return is_plain_id(target.chapter) && (!target.episode || is_plain_id(*target.episode));
}

}  // namespace

Result<std::vector<OfflineTarget>> parse_offline_targets(const Json& args) {
  const Json* items = args.find("items");
  const Json none(nullptr);
  // A missing list is read as null, so both end in the same "expected a sequence" message below.
  if (items == nullptr) items = &none;
  const JsonArray* list = items->if_array();
  if (list == nullptr) {
    return fail("invalid type: " + std::string(json_kind_name(*items)) + ", expected a sequence");
  }
  std::vector<OfflineTarget> targets;
  targets.reserve(std::min(list->size(), kMaxOfflineTargets + 1));
  for (const Json& item : *list) {
    if (!item.is_object()) return fail("invalid type: " + std::string(json_kind_name(item)) + ", expected struct RequestItem");
    auto record = JsonRecord::open(item, kFields, "RequestItem");
    if (!record) return fail(record.error());
    auto server = record->string(0);
    if (!server) return fail(server.error());
    auto chapter = record->string(1);
    if (!chapter) return fail(chapter.error());
    auto episode = record->optional_string(2);
    if (!episode) return fail(episode.error());
    auto title = record->optional_string(3);
    if (!title) return fail(title.error());
    targets.push_back({std::move(*server), std::move(*chapter), std::move(*episode), std::move(*title)});
  }
  if (targets.size() > kMaxOfflineTargets) return fail("offline_targets");
  for (const auto& target : targets) {
    if (!within_limits(target)) return fail("offline_targets");
  }
  return targets;
}

}  // namespace velmora::offline
