#include "core/src/net/dialer.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace velmora::net {
namespace {

class SystemDialer final : public Dialer {
 public:
  Task<ConnectResult> connect(std::string host, std::uint16_t port) const override {
    auto executor = co_await asio::this_coro::executor;
    tcp::socket socket(executor);
    boost::system::error_code error;
    auto literal = asio::ip::make_address(host, error);
    if (!error) {
      auto [connect_error] = co_await socket.async_connect(tcp::endpoint(literal, port),
                                                           asio::as_tuple(asio::use_awaitable));
      if (connect_error) co_return std::unexpected(connect_error);
      co_return std::move(socket);
    }
    tcp::resolver resolver(executor);
    auto [resolve_error, results] = co_await resolver.async_resolve(
        host, std::to_string(port), tcp::resolver::numeric_service, asio::as_tuple(asio::use_awaitable));
    if (resolve_error) co_return std::unexpected(resolve_error);
    auto [connect_error, endpoint] =
        co_await asio::async_connect(socket, results, asio::as_tuple(asio::use_awaitable));
    (void)endpoint;
    if (connect_error) co_return std::unexpected(connect_error);
    co_return std::move(socket);
  }
};

}  // namespace

std::shared_ptr<const Dialer> system_dialer() {
  static const auto dialer = std::make_shared<const SystemDialer>();
  return dialer;
}

}  // namespace velmora::net
