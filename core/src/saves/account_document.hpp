#pragma once
// The account file: one JSON document per saved account, schema "velmora-account-v1", in
// the data folder's "accounts" folder, named after the account's key ("jp-51234567890.json").
//
// Layout (our own; members in this order):
//   {"schema": "velmora-account-v1",
//    "profileId": "51234567890",            digits only
//    "name": "…" or null,
//    "release": "com.bushiroad.sirius" or null,
//    "documents": {"cache": {"modifiedAt": "2024-05-01T12:34:56.789Z" or null, "data": {…}},
//                  "persist": {…}, "permanent": {…}}}   kinds present only
// The export document ("velmora-game-save-v1") shares everything past "schema".
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "core/src/saves/game_account.hpp"

namespace velmora {

inline constexpr std::string_view kAccountSchema = "velmora-account-v1";

/// A profile id that may name a file: 1 to 64 ASCII digits. Ids come from save files, so
/// nothing else may reach a path.
bool is_storable_profile_id(std::string_view profile_id) noexcept;

/// "{account_key}.json".
std::string account_file_name(const GameAccount& account);

/// The account document of `account`.
Json account_document(const GameAccount& account);

/// Reads an account document. Errors: "account_schema" (no or another schema), "profile_id"
/// (not storable), "release" (unknown package id), "document_kind" (unknown member of
/// "documents"), "modified_at" (not a date-time), or the record reader's text for a member
/// of the wrong type.
Result<GameAccount> parse_account_document(const Json& document);

/// The members after "schema", appended to `out` (shared with the export document).
void write_account_members(const GameAccount& account, JsonObject& out);
/// Reads the members after "schema" (shared with the export document).
Result<GameAccount> read_account_members(const Json& document);

/// The "schema" text of a JSON object, or empty.
std::string_view document_schema(const Json& document) noexcept;

}  // namespace velmora
