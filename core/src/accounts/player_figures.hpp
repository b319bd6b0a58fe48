#pragma once
// Figures of the save's "_player" object that the summaries show, read the way the save
// pages read them, so that what the site is sent matches what the user sees.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace velmora {

/// `json_as_i64` of `player`[key]; none when `player` is null or the member is missing.
std::optional<std::int64_t> player_i64(const JsonObject* player, std::string_view key);

/// The player rank: "_rank" as an integer.
std::optional<std::int64_t> player_rank(const JsonObject* player);

/// "_favoriteMemberCardId", else "_lastLiveDeckLeaderMemberCardId", when it is an id above 0.
std::optional<std::int64_t> favorite_card_id(const JsonObject* player);

/// The rows of a player field as the pages count them: an array gives its object elements;
/// an object gives the object elements of its first member that is an array, or, without
/// one, itself as the only row; anything else, or a missing field, gives no rows.
/// Points into `player`.
std::vector<const JsonObject*> player_rows(const JsonObject* player, std::string_view key);

}  // namespace velmora
