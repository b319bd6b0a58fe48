/*
 * Answers connection requests from a table of test targets guarded by one mutex, and records each
 * request before deciding on it, so refused ones show up too.
 */
#include "tests/support/loopback_dialer.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace velmora::testing {

void LoopbackDialer::map(std::string host, std::uint16_t port, boost::asio::ip::tcp::endpoint target) {
  std::lock_guard lock(mutex_);
  targets_[{std::move(host), port}] = target;
}

void LoopbackDialer::pass_loopback_literals(bool on) {
  std::lock_guard lock(mutex_);
  pass_loopback_ = on;
}

void LoopbackDialer::unmap(const std::string& host, std::uint16_t port) {
  std::lock_guard lock(mutex_);
  targets_.erase({host, port});
}

Task<net::ConnectResult> LoopbackDialer::connect(std::string host, std::uint16_t port) const {
  // Filled under the lock, which is released before the first co_await. Held across a suspension,
  // it would block the other methods, and the coroutine might resume on a thread that does not own
  // the mutex.
  std::optional<boost::asio::ip::tcp::endpoint> target;
  {
    std::lock_guard lock(mutex_);
    attempts_.emplace_back(host, port);
    auto it = targets_.find({host, port});
    if (it != targets_.end()) {
      target = it->second;
    } else if (pass_loopback_) {
      boost::system::error_code error;
      // A name such as "localhost" does not parse as an address, so only IP literals pass this
      // way; the port stays as asked.
      auto literal = boost::asio::ip::make_address(host, error);
      if (!error && literal.is_loopback()) target = boost::asio::ip::tcp::endpoint(literal, port);
    }
  }
  if (!target) co_return std::unexpected(boost::system::error_code(boost::asio::error::connection_refused));
  net::tcp::socket socket(co_await boost::asio::this_coro::executor);
  auto [error] = co_await socket.async_connect(*target, boost::asio::as_tuple(boost::asio::use_awaitable));
  if (error) co_return std::unexpected(error);
  co_return std::move(socket);
}

std::vector<std::pair<std::string, std::uint16_t>> LoopbackDialer::attempts() const {
  std::lock_guard lock(mutex_);
  return attempts_;
}

}  // namespace velmora::testing
