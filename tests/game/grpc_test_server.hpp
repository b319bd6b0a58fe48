#pragma once
// A gRPC server for the game-client tests: TLS on loopback with a certificate of the test
// root, HTTP/2 on nghttp2's server session, one scripted answer per request. Also a dialer
// whose chosen addresses never answer, and a CONNECT proxy on loopback.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/src/game/http2_client.hpp"
#include "tests/support/loopback_dialer.hpp"
#include "tests/support/tls_server.hpp"

namespace velmora::game::testing {

struct H2Request {
  HeaderList headers;  // pseudo-headers included, in arrival order
  std::string body;
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
  [[nodiscard]] std::vector<std::string> names() const;  // non-pseudo names, in order
};

struct H2Response {
  HeaderList head = {{":status", "200"}, {"content-type", "application/grpc"}};
  std::string body;
  /// None: the stream ends with the body (or with the head when the body is empty).
  std::optional<HeaderList> trailers;
  /// Never answers; the connection stays open until the client leaves.
  bool hang = false;
  /// Resets the stream after the head (and body) instead of ending it.
  bool reset_after_body = false;
  /// Interim (1xx) heads sent before `head`.
  std::vector<HeaderList> interim;
  /// Closes the connection inside the first header block that needs more than one frame,
  /// right after its first frame: a block larger than a frame (16 KiB) is cut there.
  bool cut_inside_header_block = false;
};

/// A reply frame: flag 0, big-endian length, the message.
std::string grpc_frame(std::string_view message);
/// A reply with status 0 in the trailers and `message` framed in the body.
H2Response ok_reply(std::string_view message, HeaderList extra_trailers = {});
/// A trailers-only reply with the given status (and message when not empty).
H2Response status_reply(std::string status, std::string message = {}, HeaderList extra = {});

class GrpcTestServer {
 public:
  using Handler = std::function<H2Response(const H2Request&)>;
  GrpcTestServer(const velmora::testing::TestCertificate& certificate, Handler handler,
                 std::vector<std::string> alpn = {"h2"});
  [[nodiscard]] boost::asio::ip::tcp::endpoint endpoint() const { return server_.endpoint(); }
  /// Requests received so far, in order.
  [[nodiscard]] std::vector<H2Request> requests() const;
  [[nodiscard]] std::size_t connections() const { return server_.connections().size(); }

 private:
  struct Shared {
    mutable std::mutex mutex;
    std::vector<H2Request> requests;
    Handler handler;
  };
  static Task<void> serve(std::shared_ptr<Shared> shared, velmora::testing::TlsSession& session);
  std::shared_ptr<Shared> shared_;
  velmora::testing::TlsServer server_;
};

/// A loopback dialer on which the listed hosts never answer (until cancelled).
class HangingDialer final : public net::Dialer {
 public:
  explicit HangingDialer(std::shared_ptr<velmora::testing::LoopbackDialer> inner, std::set<std::string> hang = {})
      : inner_(std::move(inner)), hang_(std::move(hang)) {}
  Task<net::ConnectResult> connect(std::string host, std::uint16_t port) const override;

 private:
  std::shared_ptr<velmora::testing::LoopbackDialer> inner_;
  std::set<std::string> hang_;
};

/// A CONNECT proxy on 127.0.0.1: reads the request head byte by byte, records it, writes
/// `reply`; when the reply's status begins with "2" it relays to `target`.
class FakeConnectProxy {
 public:
  FakeConnectProxy(std::string reply, boost::asio::ip::tcp::endpoint target);
  ~FakeConnectProxy();
  [[nodiscard]] boost::asio::ip::tcp::endpoint endpoint() const { return endpoint_; }
  [[nodiscard]] std::vector<std::string> heads() const;

 private:
  Task<void> accept_loop();
  Task<void> serve(boost::asio::ip::tcp::socket client);
  std::string reply_;
  boost::asio::ip::tcp::endpoint target_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::ip::tcp::endpoint endpoint_;
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

}  // namespace velmora::game::testing
