// The sign-in callback listener, reached the way a browser reaches it: the input is sent
// over a loopback connection to a fresh listener, which must answer with one of its replies
// and close. Only a callback with the right state is answered 200.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstddef>
#include <cstdint>

#include "app/src/bridge/sign_in.hpp"
#include "app/src/bridge/sign_in_listener.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;
using namespace velmora;
using boost::asio::ip::tcp;

namespace {

constexpr std::string_view kState = "fuzz-state-1";

Task<void> send(tcp::endpoint at, std::string request, std::string& reply) {
  auto executor = co_await boost::asio::this_coro::executor;
  tcp::socket socket(executor);
  boost::system::error_code error;
  co_await socket.async_connect(at, boost::asio::redirect_error(boost::asio::use_awaitable, error));
  check(!error);
  co_await boost::asio::async_write(socket, boost::asio::buffer(request),
                                    boost::asio::redirect_error(boost::asio::use_awaitable, error));
  socket.shutdown(tcp::socket::shutdown_send, error);
  co_await boost::asio::async_read(socket, boost::asio::dynamic_buffer(reply),
                                   boost::asio::redirect_error(boost::asio::use_awaitable, error));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static boost::asio::io_context io;
  const auto strand = boost::asio::make_strand(io);
  auto acceptor = std::make_shared<tcp::acceptor>(strand, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  auto channel = std::make_shared<bridge::SignInChannel>(strand, 1);
  bool served = false;
  boost::asio::co_spawn(strand, bridge::serve_sign_in_callbacks(acceptor, std::string(kState), channel),
                        [&](std::exception_ptr) { served = true; });
  std::string reply;
  bool sent = false;
  boost::asio::co_spawn(io, send(acceptor->local_endpoint(), std::string(fuzz::as_text(data, size)), reply),
                        [&](std::exception_ptr) { sent = true; });
  io.restart();
  while (!sent) io.run_one();
  boost::asio::post(strand, [acceptor] {
    boost::system::error_code ignored;
    acceptor->close(ignored);
  });
  while (!served) io.run_one();

  const bool known = reply.starts_with("HTTP/1.1 200 ") || reply.starts_with("HTTP/1.1 400 ") ||
                     reply.starts_with("HTTP/1.1 404 ") || reply.starts_with("HTTP/1.1 405 ");
  check(known);
  if (reply.starts_with("HTTP/1.1 200 ")) {
    check(fuzz::as_text(data, size).find(kState) != std::string_view::npos);
    std::string url;
    check(channel->try_receive([&](boost::system::error_code, std::string sent_url) { url = std::move(sent_url); }));
    check(bridge::sign_in_callback_matches(url, kState));
  }
  return 0;
}
