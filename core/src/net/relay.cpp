#include "core/src/net/relay.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <vector>

namespace velmora::net {
namespace {

// Throws on a failure so that the `&&` below cancels the other direction.
Task<void> copy_direction(asio::ip::tcp::socket& from, asio::ip::tcp::socket& to) {
  std::vector<char> buffer(kRelayBuffer);
  for (;;) {
    auto [error, n] = co_await from.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
    if (error == asio::error::eof) {
      boost::system::error_code ignored;
      to.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
      co_return;
    }
    if (error) throw boost::system::system_error(error);
    co_await asio::async_write(to, asio::buffer(buffer.data(), n), asio::use_awaitable);
  }
}

}  // namespace

Task<void> relay(asio::ip::tcp::socket& a, asio::ip::tcp::socket& b) {
  using namespace asio::experimental::awaitable_operators;
  try {
    co_await (copy_direction(a, b) && copy_direction(b, a));
  } catch (const std::exception&) {
    // A failed direction ends the relay; its outcome is not examined.
  }
}

}  // namespace velmora::net
