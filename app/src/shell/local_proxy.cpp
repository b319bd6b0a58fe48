#include "app/src/shell/local_proxy.hpp"

#include <chrono>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/src/net/connect_proxy.hpp"

namespace velmora::shell {

tcp::endpoint local_proxy_endpoint() { return {boost::asio::ip::address_v4::loopback(), 0}; }

std::optional<std::uint16_t> spawn_local_proxy(net::RouteState route, const tcp::endpoint& at) {
  boost::system::error_code error;
  tcp::acceptor listener(runtime());
  listener.open(at.protocol(), error);
  if (!error) listener.bind(at, error);
  if (!error) listener.listen(128, error);
  if (!error) listener.non_blocking(true, error);
  tcp::endpoint bound;
  if (!error) bound = listener.local_endpoint(error);
  if (error) return std::nullopt;  // the acceptor closes its socket; the copy goes with it
  spawn(serve_local_proxy(std::move(listener), std::move(route)));
  return bound.port();
}

Task<void> serve_local_proxy(tcp::acceptor listener, net::RouteState route) {
  for (;;) {
    boost::system::error_code error;
    // The connection belongs to the next network loop from the start: its tunnel's reads,
    // writes and wake-ups stay on that loop's one thread (see base/runtime.hpp).
    tcp::socket client =
        co_await listener.async_accept(network_loop(), boost::asio::redirect_error(boost::asio::use_awaitable, error));
    if (error) {
      if (!listener.is_open()) co_return;
      boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(10));
      co_await pause.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, error));
      continue;
    }
    auto loop = client.get_executor();
    spawn_on(loop, net::serve_proxy_connection(std::move(client), route));
  }
}

}  // namespace velmora::shell
