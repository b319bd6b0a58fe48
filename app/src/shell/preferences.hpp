#pragma once
// The user's preferences: one small JSON object in "preferences.json" in the data folder.
// Every reader and writer goes through `get_preference` and `set_preference`; each call reads
// the file afresh under the state's preferences lock, so two writers of different keys never
// lose each other's key. Blocking file work: call from the main thread during setup or from
// a task, never while holding another lock.
#include <filesystem>
#include <mutex>
#include <string_view>

#include "base/json.hpp"

namespace velmora::shell {

struct AppState;

inline constexpr std::string_view kPreferencesFile = "preferences.json";

/// The whole file as JSON: an empty object when it is missing, unreadable, not JSON, followed
/// by anything but white space, or nested 128 levels deep or deeper. Any other value as read.
Json load_preferences(const std::filesystem::path& data_dir);

/// The value stored under `key`; null when the key is absent or the file holds no object.
Json get_preference(AppState& state, std::string_view key);
Json get_preference(std::mutex& lock, const std::filesystem::path& data_dir, std::string_view key);

/// Stores `value` under `key` (an existing key keeps its place, a new one is appended). When
/// the stored value already equals `value` (same kind and text; objects in any key order)
/// nothing is written. Otherwise the data folder is created when missing and the whole
/// object is written compactly, replacing the file atomically. Failures are not reported.
/// A file holding anything but an object is replaced by an object with this one key.
void set_preference(AppState& state, std::string_view key, Json value);
void set_preference(std::mutex& lock, const std::filesystem::path& data_dir, std::string_view key, Json value);

}  // namespace velmora::shell
