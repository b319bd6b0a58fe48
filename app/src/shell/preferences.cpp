/*
 * Keeps preferences in one JSON file with no copy in memory: each access loads the file, and a
 * change writes it back whole. The overloads that take a mutex and a folder do the work, and the
 * `AppState` ones pass in the state's own. `load_preferences` takes no lock itself, so the callers
 * here hold it around the load.
 */
#include "app/src/shell/preferences.hpp"

#include <system_error>

#include "app/src/shell/app_state.hpp"
#include "base/files.hpp"

namespace velmora::shell {

Json load_preferences(const std::filesystem::path& data_dir) {
  auto bytes = read_file(data_dir / kPreferencesFile);
  if (!bytes) return Json::object();
  ParseOptions options;
  options.max_depth = 127;  // 128 levels or more count as invalid
  auto parsed = parse_json(*bytes, options);
  if (!parsed) return Json::object();
  return std::move(*parsed);
}

Json get_preference(std::mutex& lock, const std::filesystem::path& data_dir, std::string_view key) {
  std::lock_guard guard(lock);
  Json stored = load_preferences(data_dir);
  // A file holding, say, an array has no keys, so each lookup in it gives null.
  const Json* value = stored.is_object() ? stored.find(key) : nullptr;
  return value != nullptr ? *value : Json();
}

void set_preference(std::mutex& lock, const std::filesystem::path& data_dir, std::string_view key, Json value) {
  // Held from the read to the write, so no other writer's key can slip in between and be lost. The
  // mutex is not recursive: the caller must not already hold it.
  std::lock_guard guard(lock);
  Json stored = load_preferences(data_dir);
  // With {"a":1} stored, setting "a" to 1 returns here and setting "b" to 2 writes {"a":1,"b":2}.
  // Setting an absent key to null does write, though `get_preference` answers null both before and
  // after.
  if (const Json* current = stored.is_object() ? stored.find(key) : nullptr; current != nullptr && *current == value) {
    return;
  }
  if (!stored.is_object()) stored = Json::object();
  stored.as_object().set(std::string(key), std::move(value));
  // An error here is dropped: if the folder is really missing, the write below fails as well, and
  // the old state simply remains.
  std::error_code ignored;
  std::filesystem::create_directories(data_dir, ignored);
  // Replaced whole through a temporary file: a crash mid-write must not leave a truncated
  // file, which would read as empty and lose every other preference.
  (void)write_file_atomic(data_dir / kPreferencesFile, write_json(stored));
}

Json get_preference(AppState& state, std::string_view key) {
  return get_preference(state.preferences_lock, state.data_dir, key);
}

void set_preference(AppState& state, std::string_view key, Json value) {
  set_preference(state.preferences_lock, state.data_dir, key, std::move(value));
}

}  // namespace velmora::shell
