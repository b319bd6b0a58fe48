// The offline story documents the site serves, read as JSON and then as their records. The
// first byte picks the record: 0 the release manifest, 1 a catalog, 2 a package, 3 an
// episode, 4 a title (read for a few locales), 5 the release pointer, 6 the object and
// resource maps, 7 an installed chapter, 8 the story-player record. A record that reads
// must write out and read back as the same record.
#include <cstddef>
#include <cstdint>

#include "app/src/offline/catalog_pointer.hpp"
#include "app/src/offline/catalog_records.hpp"
#include "app/src/offline/library_file.hpp"
#include "app/src/offline/localized_text.hpp"
#include "app/src/offline/player_record.hpp"
#include "app/src/offline/release_install.hpp"
#include "app/src/offline/resource_maps.hpp"
#include "base/json.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;
using namespace velmora;
using namespace velmora::offline;

namespace {

template <class Record>
void check_round_trip(const Record& record, Json (*to_json)(const Record&), Result<Record> (*read)(const Json&)) {
  auto again = read(to_json(record));
  check(again.has_value() && *again == record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto value = parse_json_value(fuzz::as_text(data + 1, size - 1));
  if (!value) return 0;
  switch (data[0] % 9) {
    case 0:
      (void)deserialize_manifest(*value);
      break;
    case 1:
      if (auto catalog = deserialize_catalog(*value)) check_round_trip(*catalog, catalog_to_json, deserialize_catalog);
      break;
    case 2:
      if (auto package = deserialize_package(*value)) check_round_trip(*package, package_to_json, deserialize_package);
      break;
    case 3:
      if (auto episode = deserialize_episode(*value)) check_round_trip(*episode, episode_to_json, deserialize_episode);
      break;
    case 4:
      for (std::string_view locale : {"en", "ja", "zh-Hant", "ko", ""}) (void)localized_text(*value, locale);
      break;
    case 5:
      (void)deserialize_pointer(*value);
      break;
    case 6: {
      if (auto objects = deserialize_object_map(*value)) {
        std::string text;
        JsonWriter writer(text);
        write_object_map(writer, *objects);
        auto again = parse_json_value(text);
        check(again.has_value());
        auto reread = deserialize_object_map(*again);
        check(reread.has_value() && *reread == *objects);
      }
      if (auto resources = deserialize_reference_map(*value)) {
        auto again = parse_json_value(write_resources(*resources));
        check(again.has_value());
        auto reread = deserialize_reference_map(*again);
        check(reread.has_value() && *reread == *resources);
      }
      break;
    }
    case 7:
      (void)deserialize_chapter(*value);
      break;
    default:
      if (auto player = deserialize_player(*value)) check_round_trip(*player, player_to_json, deserialize_player);
      break;
  }
  return 0;
}
