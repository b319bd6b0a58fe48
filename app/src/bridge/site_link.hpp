#pragma once
// Linking saved game accounts to the signed-in user of the product site, through the site's
// account interface "/api/v1/account/game-accounts" on the current site origin.
//
// Every request carries the site session of the main web view: the cookies it holds for the
// requested URL, as one Cookie header. The requests go only to the current site origin (one
// of the two fixed origins), over TLS checked against the built-in roots, never through a
// proxy, so the session never reaches another host.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/runtime.hpp"
#include "core/src/net/https_client.hpp"
#include "core/src/saves/game_account.hpp"
#include "framework/src/core/cookie.hpp"

namespace velmora::bridge {

inline constexpr std::string_view kGameAccountsPath = "/api/v1/account/game-accounts";

/// Each cookie as name "=" value, joined by "; "; empty for no cookies.
std::string cookie_header(const std::vector<framework::Cookie>& cookies);

/// The reply of "playerLink", "linkPlayer" and "unlinkPlayer" from the site's answer:
/// - 401: {"signedIn": false};
/// - another status outside 200-299: the text of the body's "error" member, else
///   "link_failed";
/// - success: {"signedIn": true, "link": the entry whose "region" equals `server` and whose
///   "playerUid" equals `player_id`, or null}. The body may be the list of entries, an object
///   holding it as "gameAccounts" or "accounts", one entry, or empty; anything else that is
///   not JSON fails with "link_failed".
Result<Json> link_reply(const net::HttpResponse& response, std::optional<std::string_view> server,
                        std::string_view player_id);

/// The PUT body: {server, profileId, name, visibility, savedAt, summary}. Visibility is
/// "private" only when `public_value` is the boolean false; `summary` null when absent.
Json link_request_body(const GameAccount& account, const Json* public_value, const Json* summary);

/// Sends one request of the account interface and reads its outcome: none from the time
/// limit gives "timeout", a redirect "redirect", transport failures their word.
Task<Result<net::HttpResponse>> send_account_request(const net::HttpsClient& client, net::HttpRequest request);

}  // namespace velmora::bridge
