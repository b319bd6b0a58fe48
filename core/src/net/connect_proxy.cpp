#include "core/src/net/connect_proxy.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "base/timeout.hpp"
#include "base/utf8.hpp"
#include "core/src/net/proxy_head.hpp"
#include "core/src/net/relay.hpp"

namespace velmora::net {
namespace {

constexpr std::size_t kMaxProxyReply = 8'192;
static_assert(kConnectEstablished.size() == 39 && kConnectFailed.size() == 47);

struct ReceivedHead {
  std::string head;
  std::string surplus;  // bytes the client sent after the head; forwarded upstream
};

// Reads in blocks rather than byte by byte; what follows the head is kept and forwarded
// after it, so nothing the client sent is lost or reordered.
Task<std::optional<ReceivedHead>> read_request_head(tcp::socket& client) {
  std::string buffered;
  buffered.reserve(1024);
  std::string chunk(4096, '\0');
  for (;;) {
    auto scan = scan_request_head(buffered);
    if (auto* length = std::get_if<std::size_t>(&scan)) {
      co_return ReceivedHead{buffered.substr(0, *length), buffered.substr(*length)};
    }
    if (std::holds_alternative<HeadTooLong>(scan)) co_return std::nullopt;
    auto [error, n] = co_await client.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    if (error) co_return std::nullopt;
    buffered.append(chunk.data(), n);
  }
}

bool is_loopback_peer(const tcp::socket& socket) {
  boost::system::error_code error;
  auto peer = socket.remote_endpoint(error);
  if (error) return false;
  auto address = peer.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).is_loopback();
  }
  return address.is_loopback();
}

void set_no_delay(tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
}

Task<bool> write_all(tcp::socket& socket, std::string_view bytes) {
  if (bytes.empty()) co_return true;
  auto [error, n] = co_await asio::async_write(socket, asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
  (void)n;
  co_return !error;
}

std::string host_for_request(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

Task<Result<tcp::socket>> tunnel_through_proxy(const Dialer& dialer, const ProxyAddress& proxy, std::string host,
                                               std::uint16_t port) {
  auto socket = co_await dialer.connect(proxy.host, proxy.port);
  if (!socket) co_return fail(socket.error().message());
  std::string authority = host_for_request(host) + ":" + std::to_string(port);
  std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
  auto [write_error, written] =
      co_await asio::async_write(*socket, asio::buffer(request), asio::as_tuple(asio::use_awaitable));
  (void)written;
  if (write_error) co_return fail(write_error.message());
  // One byte at a time: the tunnel's first bytes may follow the reply head directly.
  std::string reply;
  char byte = 0;
  for (;;) {
    auto [error, n] = co_await socket->async_read_some(asio::buffer(&byte, 1), asio::as_tuple(asio::use_awaitable));
    if (error) co_return fail(error.message());
    if (n == 0) continue;
    reply.push_back(byte);
    if (reply.ends_with("\r\n\r\n")) break;
    if (reply.size() > kMaxProxyReply) co_return fail("proxy");
  }
  std::string text = utf8_lossy(reply);
  auto words = split_white_space(text);
  if (words.size() < 2 || words[1].empty() || words[1].front() != '2') co_return fail("proxy");
  co_return std::move(*socket);
}

Task<Result<tcp::socket>> open_upstream(const RouteState& route, std::string host, std::uint16_t port) {
  const RouteSettings& settings = route.settings();
  if (route.upstream_proxy()) co_return co_await tunnel_through_proxy(*settings.dialer, *route.upstream_proxy(), host, port);
  if (route.enabled() && port == 443 && matches_product_host(host, settings.product_hosts)) {
    co_return co_await race_direct_route(route, std::move(host), port);
  }
  auto socket = co_await settings.dialer->connect(std::move(host), port);
  if (!socket) co_return fail(socket.error().message());
  co_return std::move(*socket);
}

Task<void> serve_proxy_connection(tcp::socket client, RouteState route) {
  // The listener is bound to loopback; refusing other peers keeps that true whatever
  // listener hands us the connection.
  if (!is_loopback_peer(client)) co_return;
  set_no_delay(client);
  const RouteSettings& settings = route.settings();
  auto received = co_await with_timeout(read_request_head(client), settings.head_limit, *settings.clock);
  if (!received || !*received) co_return;
  ReceivedHead& head = **received;

  ProxyRequest request = parse_proxy_request(head.head);
  if (auto* connect = std::get_if<ConnectRequest>(&request)) {
    auto upstream = co_await open_upstream(route, connect->host, connect->port);
    if (!upstream) {
      co_await write_all(client, kConnectFailed);
      co_return;
    }
    set_no_delay(*upstream);
    if (!co_await write_all(client, kConnectEstablished)) co_return;
    if (!co_await write_all(*upstream, head.surplus)) co_return;
    co_await relay(client, *upstream);
  } else if (auto* forward = std::get_if<ForwardRequest>(&request)) {
    auto upstream = co_await open_upstream(route, forward->host, forward->port);
    if (!upstream) co_return;
    if (!co_await write_all(*upstream, forward->head + head.surplus)) co_return;
    co_await relay(client, *upstream);
  }
  // Anything else: closed without a reply.
}

}  // namespace velmora::net
