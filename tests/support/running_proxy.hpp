#pragma once
// The program's own local CONNECT proxy (`net::serve_proxy_connection`) behind a listener on
// 127.0.0.1:0, run by two threads of its own: a real proxy for tests of the proxy itself and
// of clients that reach their servers through one. Where the tunnels lead is the route
// state's business (tests give it a `LoopbackDialer`).
//
//   RunningProxy proxy(net::RouteState(std::move(settings), std::nullopt));
//   ScopedEnv https_proxy("HTTPS_PROXY", "http://" + proxy.authority());
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/src/net/route_state.hpp"

namespace velmora::testing {

class RunningProxy {
 public:
  /// Listens and serves at once; every accepted connection gets its own copy of `route`.
  explicit RunningProxy(net::RouteState route);
  /// Stops both threads; tunnels still open are dropped.
  ~RunningProxy();
  RunningProxy(const RunningProxy&) = delete;
  RunningProxy& operator=(const RunningProxy&) = delete;

  [[nodiscard]] boost::asio::ip::tcp::endpoint endpoint() const { return endpoint_; }
  /// "127.0.0.1:<port>".
  [[nodiscard]] std::string authority() const;
  /// A blocking client connection to the proxy.
  boost::asio::ip::tcp::socket connect();
  boost::asio::io_context& io() { return io_; }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::ip::tcp::endpoint endpoint_;
  boost::asio::io_context client_io_;
  std::vector<std::thread> threads_;
};

}  // namespace velmora::testing
