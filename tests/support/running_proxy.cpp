/*
 * Runs an accept loop on two threads and starts a separate proxy task for each accepted socket.
 */
#include "tests/support/running_proxy.hpp"

#include <boost/asio/use_awaitable.hpp>

#include "core/src/net/connect_proxy.hpp"

namespace velmora::testing {
namespace {

namespace ip = boost::asio::ip;

Task<void> accept_loop(ip::tcp::acceptor& acceptor, net::RouteState route) {
  for (;;) {
    auto socket = co_await acceptor.async_accept(boost::asio::use_awaitable);
    spawn_on(acceptor.get_executor(), net::serve_proxy_connection(std::move(socket), route));
  }
}

}  // namespace

RunningProxy::RunningProxy(net::RouteState route) : acceptor_(io_, ip::tcp::endpoint(ip::make_address("127.0.0.1"), 0)) {
  endpoint_ = acceptor_.local_endpoint();
  // Queued before the threads start, because `run` returns at once on a context without work.
  spawn_on(io_.get_executor(), accept_loop(acceptor_, std::move(route)));
  for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
}

RunningProxy::~RunningProxy() {
  // The accept loop always has an accept pending, so without this `run` would not return and the
  // joins would hang.
  io_.stop();
  for (auto& t : threads_) t.join();
}

std::string RunningProxy::authority() const { return "127.0.0.1:" + std::to_string(endpoint_.port()); }

ip::tcp::socket RunningProxy::connect() {
  // Tied to `client_io_`, so the returned socket must not outlive this object.
  ip::tcp::socket socket(client_io_);
  socket.connect(endpoint_);
  return socket;
}

}  // namespace velmora::testing
