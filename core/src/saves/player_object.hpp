#pragma once
// Readers of the cache document's "_player" object, the part of the save the game-server
// operations and the pages read.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"  // json_as_i64
#include "core/src/saves/game_account.hpp"

namespace velmora {

/// The cache document's "_player" value when it is an object; nullptr otherwise, also
/// without a cache document. Points into `documents`.
const JsonObject* player_object(const DocumentMap& documents);

/// The object elements of the array "_player"[key], in order; empty when "_player", the key
/// or the array is missing. Points into `documents`.
std::vector<const JsonObject*> player_object_list(const DocumentMap& documents, std::string_view key);

/// For an array: the "_masterId" of every object element that has one, as its compact JSON
/// text with all leading and trailing '"' removed (so 10 and "10" are the same id). Empty for
/// anything else.
std::set<std::string> collect_master_ids(const Json* value);

}  // namespace velmora
