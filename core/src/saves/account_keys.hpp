#pragma once
// The keys that name a saved account: the bridge key and the gacha-history key.
#include <optional>
#include <string>
#include <string_view>

#include "base/crypto.hpp"  // sha256_hex
#include "core/src/saves/game_account.hpp"

namespace velmora {

/// "jp" or "intl": from an 11-digit profile id's first digit ('5' "jp"; '2', '3', '4'
/// "intl"), else from the release (the jp edition "jp", the two others "intl"), else none.
std::optional<std::string_view> account_server_label(const GameAccount& account) noexcept;

/// "{label}-{profileId}", "null" standing for a missing label. The bridge's "key".
std::string account_key(const GameAccount& account);

/// "{sha256_hex("{label}:{profileId}")}-{group name}", "unknown" standing for a missing
/// label; none when the profile id names no game server.
std::optional<std::string> history_account_key(const GameAccount& account);

}  // namespace velmora
