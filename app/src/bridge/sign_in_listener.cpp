/*
 * Runs the loopback end of a browser sign-in. An accept loop hands each connection to its own
 * `answer` task, which reads one request head, chooses one reply and ends the connection. The loop
 * and the tasks share one `Listener`. The first request that passes the checks delivers its URL
 * through the channel and closes the acceptor, which in turn ends the loop.
 */
#include "app/src/bridge/sign_in_listener.hpp"

#include <atomic>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include "base/timeout.hpp"

namespace velmora::bridge {

namespace {

namespace http = boost::beast::http;
using boost::asio::ip::tcp;

// Neither argument is escaped; the callers pass literals. Content-Length counts the bytes of
// `body`, so it must be taken after the text is complete.
std::string page(std::string_view status, std::string_view text) {
  const std::string body = "<!doctype html><meta charset=utf-8><title>Velmora</title><p>" + std::string(text);
  return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

// Gives none on any read or parse error, which `redirect_error` turns into a code instead of an
// exception. Only the head is parsed.
Task<std::optional<http::request<http::empty_body>>> read_head(tcp::socket& socket) {
  boost::beast::flat_buffer buffer;
  http::request_parser<http::empty_body> parser;
  parser.header_limit(8192);
  boost::system::error_code error;
  co_await http::async_read_header(socket, buffer, parser,
                                    boost::asio::redirect_error(boost::asio::use_awaitable, error));
  if (error) co_return std::nullopt;
  co_return parser.release();
}

/// What every connection of one listener shares. All of it is used on the acceptor's strand.
struct Listener {
  std::shared_ptr<tcp::acceptor> acceptor;
  std::uint16_t port = 0;
  std::string state;
  std::shared_ptr<SignInChannel> sender;
  // Exchanged only after the state matched, so a request with a wrong state does not use up the
  // sign-in.
  std::atomic<bool> used{false};
};

Task<void> answer(tcp::socket socket, std::shared_ptr<Listener> listener) {
  auto head = co_await with_timeout(read_head(socket), std::chrono::seconds(10));
  std::string reply;
  // Two layers can be empty: the outer one when the ten seconds ran out, the inner one when the
  // head could not be read.
  if (!head || !*head) {
    reply = page("400 Bad Request", "Bad request.");
  } else if ((*head)->method() != http::verb::get) {
    reply = page("405 Method Not Allowed", "Bad request.");
  } else {
    // The target is only a path and query, while the state check parses a whole URL; the same
    // string is later sent to the waiting call.
    const std::string url = "http://127.0.0.1:" + std::to_string(listener->port) + std::string((*head)->target());
    auto target = std::string_view((*head)->target());
    // After "/auth" the target must end or go on with '?': "/auth?state=x" passes because index 5
    // holds '?', "/authx" gets 404.
    if (!target.starts_with(kSignInCallbackPath) ||
        (target.size() > kSignInCallbackPath.size() && target[kSignInCallbackPath.size()] != '?')) {
      reply = page("404 Not Found", "Not found.");
    } else if (!sign_in_callback_matches(url, listener->state) || listener->used.exchange(true)) {
      reply = page("400 Bad Request", "This sign-in link is not the one Velmora is waiting for.");
    } else {
      // The state is good for one callback: nothing more is accepted after it.
      boost::system::error_code ignored;
      // The accept still pending in the loop now fails with the acceptor no longer open, so the
      // loop returns.
      listener->acceptor->close(ignored);
      listener->sender->try_send(boost::system::error_code{}, url);
      reply = page("200 OK", "Signed in. You can close this window and return to Velmora.");
    }
  }
  // A failed write is ignored: the callback URL, if there was one, has already been sent to the
  // channel.
  boost::system::error_code ignored;
  co_await boost::asio::async_write(socket, boost::asio::buffer(reply),
                                    boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
  socket.shutdown(tcp::socket::shutdown_both, ignored);
}

}  // namespace

Task<void> serve_sign_in_callbacks(std::shared_ptr<tcp::acceptor> acceptor, std::string state,
                                   std::shared_ptr<SignInChannel> sender) {
  auto listener = std::make_shared<Listener>();
  // Needs an acceptor that is already bound, as the system picks the port at that moment.
  listener->port = acceptor->local_endpoint().port();
  listener->acceptor = acceptor;
  listener->state = std::move(state);
  listener->sender = std::move(sender);
  for (;;) {
    boost::system::error_code error;
    tcp::socket socket = co_await acceptor->async_accept(boost::asio::redirect_error(boost::asio::use_awaitable, error));
    if (error) {
      // Only a connection that gave up before it was taken is worth another accept; any
      // other failure (no free descriptors, a closed acceptor) would fail again at once and
      // spin, so the listener ends and the deep link remains the way back.
      if (acceptor->is_open() && error == boost::asio::error::connection_aborted) continue;
      co_return;
    }
    // Spawned rather than awaited, so a client slow to send its head does not hold up the next
    // accept.
    spawn_on(co_await boost::asio::this_coro::executor, answer(std::move(socket), listener));
  }
}

}  // namespace velmora::bridge
