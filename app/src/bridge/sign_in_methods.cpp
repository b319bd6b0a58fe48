// "signIn": opens the site's sign-in in the system browser and waits for its callback (the
// design is written down in sign_in.hpp).
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include "app/src/bridge/bridge_env.hpp"
#include "app/src/bridge/current_site_origin.hpp"
#include "app/src/bridge/dispatch_table.hpp"
#include "app/src/bridge/sign_in.hpp"
#include "app/src/bridge/sign_in_listener.hpp"
#include "base/timeout.hpp"
#include "base/url.hpp"
#include "framework/src/services/opener.hpp"

namespace velmora::bridge {

namespace {

using boost::asio::ip::tcp;

Task<std::optional<std::string>> receive(std::shared_ptr<SignInChannel> channel) {
  boost::system::error_code error;
  std::string url = co_await channel->async_receive(boost::asio::redirect_error(boost::asio::use_awaitable, error));
  if (error) co_return std::nullopt;
  co_return url;
}

Task<Result<Json>> sign_in(const BridgeCall& call) {
  if (!call.env->sign_in) co_return fail("sign_in_unavailable");
  SignInWaiter& waiter = *call.env->sign_in;
  const auto executor = co_await boost::asio::this_coro::executor;
  // The acceptor lives on a strand: the listener accepts there and this call closes it
  // there, never both at once.
  const auto strand = boost::asio::make_strand(executor);
  auto acceptor = std::make_shared<tcp::acceptor>(strand);
  boost::system::error_code error;
  acceptor->open(tcp::v4(), error);
  if (!error) acceptor->bind(tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0), error);
  if (!error) acceptor->listen(16, error);
  if (error) co_return fail(error.message());

  const std::string state = make_sign_in_state();
  auto channel = std::make_shared<SignInChannel>(executor, 1);
  waiter.store(channel);
  spawn_on(strand, serve_sign_in_callbacks(acceptor, state, channel));

  const std::string redirect =
      "http://127.0.0.1:" + std::to_string(acceptor->local_endpoint().port()) + std::string(kSignInCallbackPath);
  const std::string origin = co_await current_site_origin(call.app, *call.env);
  framework::spawn_open_url(call.app, origin + std::string(kSignInPath) + "?redirect_uri=" +
                                          percent_encode_component(redirect) + "&state=" + state);

  Result<Json> outcome = fail("sign_in_timeout");
  const auto deadline = call.env->clock->now() + kSignInLimit;
  for (;;) {
    const auto left = deadline - call.env->clock->now();
    if (left <= Clock::duration::zero()) break;
    auto got = co_await with_timeout(receive(channel), left, *call.env->clock);
    if (!got) break;  // time ran out
    if (!*got) {
      outcome = fail("sign_in_cancelled");
      break;
    }
    if (sign_in_callback_matches(**got, state)) {
      outcome = Json(std::move(**got));
      break;
    }
    // A deep link with another state: it took this call out of the slot, so go back in.
    waiter.restore(channel);
  }
  waiter.clear(channel);
  boost::asio::post(strand, [acceptor] {
    boost::system::error_code ignored;
    acceptor->close(ignored);
  });
  co_return outcome;
}

}  // namespace

void add_sign_in_methods(MethodTable& table) { table.emplace("signIn", sign_in); }

}  // namespace velmora::bridge
