#pragma once
// The export document: the file "exportGameAccount" writes, schema "velmora-game-save-v1".
//
// Layout (our own): {"schema": "velmora-game-save-v1", "exportedAt": "<UTC date-time>",
// then the account document's members ("profileId", "name", "release", "documents")}.
// The game's sign-in credentials ("_certification") are left out wherever they occur: the
// file goes wherever the user puts it, and the credentials stay on this device. A save read
// back from an export therefore cannot be refreshed from the game until it is read again
// from the game's own files.
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "core/src/saves/game_account.hpp"

namespace velmora {

inline constexpr std::string_view kExportSchema = "velmora-game-save-v1";

/// The export document of `account`, stamped with `exported_at`.
Json export_document(const GameAccount& account, UtcTime exported_at);

/// "velmora-save-{profileId}.json", the name the save dialog suggests.
std::string export_file_name(const GameAccount& account);

/// Reads an export document back. Errors: "export_schema", then those of
/// `read_account_members`.
Result<GameAccount> parse_export_document(const Json& document);

}  // namespace velmora
