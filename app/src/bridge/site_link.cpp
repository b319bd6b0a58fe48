/*
 * Translates between saved game accounts and the site's account interface, without knowing which
 * action is running. One part builds what is sent (the Cookie header and the PUT body), one sends
 * a request and folds its possible outcomes into a response or an error word, and `link_reply`
 * turns that response into the page's answer. Apart from the sending, the functions keep no state
 * and depend only on their arguments.
 */
#include "app/src/bridge/site_link.hpp"

#include <variant>

#include "core/src/accounts/account_summary.hpp"
#include "core/src/saves/account_keys.hpp"

namespace velmora::bridge {

namespace {

// An id may arrive as a string or as a number. A number is compared by its text, so the id is not
// converted to a numeric type here; a missing member or another type never matches.
bool same_text(const Json* value, std::string_view text) {
  if (value == nullptr) return false;
  if (const std::string* s = value->if_string()) return *s == text;
  return value->is_number() && value->number_text() == text;
}

// A "gameAccounts" that is not an array does not end the search: "accounts" is tried next. Null
// means no list was found, which is different from an empty list.
const JsonArray* entry_list(const Json& body) {
  if (const JsonArray* list = body.if_array()) return list;
  for (std::string_view member : {"gameAccounts", "accounts"}) {
    if (const Json* found = body.find(member)) {
      if (const JsonArray* list = found->if_array()) return list;
    }
  }
  return nullptr;
}

}  // namespace

std::string cookie_header(const std::vector<framework::Cookie>& cookies) {
  std::string header;
  for (const framework::Cookie& cookie : cookies) {
    if (!header.empty()) header += "; ";
    header += cookie.name;
    header += '=';
    header += cookie.value;
  }
  return header;
}

Result<Json> link_reply(const net::HttpResponse& response, std::optional<std::string_view> server,
                        std::string_view player_id) {
  // Checked before the body is parsed, so a 401 means signed out whatever its body holds.
  if (response.status == 401) {
    JsonObject signed_out;
    signed_out.set("signedIn", Json(false));
    return Json(std::move(signed_out));
  }
  // An empty body counts as JSON null, so a 204 without content gives a signed-in reply with a
  // null link instead of a parse failure.
  auto body = response.body.empty() ? Result<Json>(Json(nullptr)) : parse_json(response.body);
  if (response.status < 200 || response.status > 299) {
    if (body) {
      if (const Json* error = body->find("error"); error && error->is_string() && !error->as_string().empty()) {
        return fail(error->as_string());
      }
    }
    return fail("link_failed");
  }
  if (!body) return fail("link_failed");
  Json link(nullptr);
  // Without a server nothing matches, and the link stays null even if the player id is in the
  // list.
  auto matches = [&](const Json& entry) {
    return server && same_text(entry.find("region"), *server) && same_text(entry.find("playerUid"), player_id);
  };
  if (const JsonArray* list = entry_list(*body)) {
    for (const Json& entry : *list) {
      if (entry.is_object() && matches(entry)) {
        link = entry;
        break;
      }
    }
  } else if (body->is_object() && body->find("playerUid") != nullptr) {
    // A single entry must match as well; one for another account gives a null link, not an error.
    if (matches(*body)) link = *body;
  } else if (!body->is_null() && !body->is_object()) {
    return fail("link_failed");
  }
  JsonObject reply;
  reply.set("signedIn", Json(true));
  reply.set("link", std::move(link));
  return Json(std::move(reply));
}

Json link_request_body(const GameAccount& account, const Json* public_value, const Json* summary) {
  // Compares with false instead of negating: a value that is absent or not a boolean gives
  // "public".
  const bool is_private = public_value != nullptr && public_value->if_bool() == false;
  // Kept in a local because `saved_at` points into it until the body is built.
  const Json account_record = account_summary(account);
  const Json* saved_at = account_record.find("savedAt");
  auto label = account_server_label(account);
  JsonObject body;
  body.set("server", label ? Json(*label) : Json(nullptr));
  body.set("profileId", Json(account.profileId));
  body.set("name", account.name ? Json(*account.name) : Json(nullptr));
  body.set("visibility", Json(is_private ? "private" : "public"));
  body.set("savedAt", saved_at != nullptr ? *saved_at : Json(nullptr));
  body.set("summary", summary != nullptr ? *summary : Json(nullptr));
  return Json(std::move(body));
}

// Unwraps three layers in order: no outcome in time, a transport error, then redirect or response.
// A redirect is not followed, so the Cookie header is not sent on to its target. Any `limit` set
// by the caller is overwritten.
Task<Result<net::HttpResponse>> send_account_request(const net::HttpsClient& client, net::HttpRequest request) {
  request.limit = net::kAccountBodyLimit;
  auto outcome = co_await client.request_with_timeout(std::move(request));
  if (!outcome) co_return fail("timeout");
  if (!*outcome) co_return fail(outcome->error());
  if (std::holds_alternative<net::HttpRedirect>(**outcome)) co_return fail("redirect");
  co_return std::get<net::HttpResponse>(std::move(**outcome));
}

}  // namespace velmora::bridge
