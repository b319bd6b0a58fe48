// "playerLink", "linkPlayer" and "unlinkPlayer": the site's account interface, read, linked
// and unlinked with the main web view's session.
#include "app/src/bridge/account_lookup.hpp"
#include "app/src/bridge/bridge_env.hpp"
#include "app/src/bridge/current_site_origin.hpp"
#include "app/src/bridge/dispatch_table.hpp"
#include "app/src/bridge/site_link.hpp"
#include "base/url.hpp"
#include "core/src/saves/account_keys.hpp"

namespace velmora::bridge {

namespace {

// Selects the HTTP method in `link_call`, and with it whether a body or a longer path is sent.
enum class LinkAction { read, link, unlink };

/// The Cookie header for `url` from the main web view, which holds the site session (the
/// session sync keeps both site origins' product cookies equal).
Task<Result<std::string>> site_cookies(const framework::App& app, std::string url) {
  // The window may already be closed; that is an error, whereas a window without cookies gives an
  // empty string.
  auto main = app.webview("main");
  if (!main) co_return fail(std::string(framework::kWindowGone));
  auto cookies = co_await main->cookies(std::move(url));
  if (!cookies) co_return fail(cookies.error());
  co_return cookie_header(*cookies);
}

// The one path behind all three methods; only the switch differs by action. `call` is held by
// reference across every suspension, so it must outlive the task.
Task<Result<Json>> link_call(const BridgeCall& call, LinkAction action) {
  auto account = co_await account_of(call);
  if (!account) co_return fail(account.error());
  const std::optional<std::string_view> label = account_server_label(*account);
  const std::string origin = co_await current_site_origin(call.app, *call.env);

  net::HttpRequest request;
  request.url = origin + std::string(kGameAccountsPath);
  switch (action) {
    case LinkAction::read:
      request.method = "GET";
      break;
    case LinkAction::link:
      request.method = "PUT";
      // The only action that sets a body, and so the only one that gets a Content-Type below.
      request.body = write_json(link_request_body(*account, call.args.find("public"), call.args.find("summary")));
      break;
    case LinkAction::unlink:
      request.method = "DELETE";
      // The parts are encoded one by one, before the slashes join them, so the separators stay
      // literal. "intl" stands in for a missing label in this path only: `link_reply` still gets
      // the label as missing and then reports a null link.
      request.url += "/" + percent_encode_component(label.value_or("intl")) + "/" +
                     percent_encode_component(account->profileId);
      break;
  }
  // Must come after the switch: cookies are looked up for the exact URL requested, and unlinking
  // lengthens it.
  auto cookies = co_await site_cookies(call.app, request.url);
  if (!cookies) co_return fail(cookies.error());
  // Without cookies the header is left out but the request still goes; if the site answers 401,
  // the page gets "signedIn" false.
  if (!cookies->empty()) request.headers.push_back({"Cookie", std::move(*cookies)});
  request.headers.push_back({"Origin", origin});
  if (request.body) request.headers.push_back({"Content-Type", "application/json"});

  // A client set in the environment takes precedence over the default one.
  const net::HttpsClient& client = call.env->site_client ? *call.env->site_client : net::default_https_client();
  auto response = co_await send_account_request(client, std::move(request));
  if (!response) co_return fail(response.error());
  // Reading, linking and unlinking share this reply; an empty success body, for example after
  // unlinking, gives a null link.
  co_return link_reply(*response, label, account->profileId);
}

}  // namespace

// The lambdas are not coroutines themselves: each passes its action on and returns the task of
// `link_call`.
void add_site_link_methods(MethodTable& table) {
  table.emplace("playerLink", [](const BridgeCall& call) { return link_call(call, LinkAction::read); });
  table.emplace("linkPlayer", [](const BridgeCall& call) { return link_call(call, LinkAction::link); });
  table.emplace("unlinkPlayer", [](const BridgeCall& call) { return link_call(call, LinkAction::unlink); });
}

}  // namespace velmora::bridge
