#pragma once
// A TLS server on a loopback address and a port of its own (port 0), run by its own thread,
// for tests of network clients. Each accepted connection does the TLS handshake with the
// given certificate and then runs the test's handler, or answers with scripted bytes.
//
// The server records, per connection, what the client offered: its ALPN list, the server
// name it sent (SNI), its protocol versions, whether the handshake succeeded and the request bytes it read. Tests
// read the records after their client finished, or wait for them with `wait_for`.
//
//   TlsServer server(ca.issue({"site.velmora.test"}), TlsServer::scripted("HTTP/1.1 204 No\r\n\r\n"));
//   ... point the client at server.endpoint() through a LoopbackDialer ...
//   EXPECT_EQ(server.connections().at(0).offered_alpn, std::vector<std::string>{"http/1.1"});
#include <openssl/ssl.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/runtime.hpp"
#include "tests/support/test_certs.hpp"

namespace velmora::testing {

/// What the server saw of one connection.
struct TlsServerConnection {
  std::vector<std::string> offered_alpn;   // the client's ALPN list, in its order
  std::optional<std::string> server_name;  // SNI; none when the client sent none
  /// The protocol versions the client offered (TLS1_3_VERSION, TLS1_2_VERSION, ...) in its
  /// order; its legacy version alone when it sent no supported_versions extension.
  std::vector<int> offered_versions;
  bool handshake_ok = false;
  std::string request;                     // bytes read through `TlsSession::read_head`
};

struct TlsServerOptions {
  /// Any 127/8 address works on Linux, so several servers can share a port number.
  std::string address = "127.0.0.1";
  /// Protocol versions the server accepts (TLS1_1_VERSION ... TLS1_3_VERSION). Versions below
  /// TLS 1.2 also need `security_level` 0.
  int min_version = TLS1_2_VERSION;
  int max_version = TLS1_3_VERSION;
  /// OpenSSL security level; none keeps the library's default.
  std::optional<int> security_level;
  /// Protocols the server agrees to, in its preference, when the client offers them. Empty:
  /// the server selects none (the handshake still succeeds).
  std::vector<std::string> alpn_accept;
};

/// One accepted connection, handed to the handler after a successful handshake. Used on
/// the server's own thread only.
class TlsSession {
 public:
  using Stream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

  [[nodiscard]] Stream& stream() { return stream_; }
  /// Reads until CR LF CR LF (or the end of the stream) and gives the bytes up to and
  /// including it; the bytes are also added to the connection's record.
  Task<std::string> read_head();
  /// Reads `count` more bytes (or what remains before the end of the stream).
  Task<std::string> read_bytes(std::size_t count);
  /// Writes all bytes as one TLS write (one record for up to 16 KiB).
  Task<void> write(std::string_view bytes);
  /// Waits on the server's thread; the client sees nothing meanwhile.
  Task<void> pause(std::chrono::milliseconds duration);
  /// Sends close_notify (errors ignored) and closes the socket.
  Task<void> close();

 private:
  friend class TlsServer;
  TlsSession(Stream stream, std::function<void(std::string_view)> record)
      : stream_(std::move(stream)), record_(std::move(record)) {}
  Stream stream_;
  std::function<void(std::string_view)> record_;
  std::string buffered_;  // read past the head, kept for `read_bytes`
};

class TlsServer {
 public:
  using Handler = std::function<Task<void>(TlsSession&)>;

  /// Listens on `options.address`, port 0, and starts serving at once.
  TlsServer(const TestCertificate& certificate, Handler handler, TlsServerOptions options = {});
  /// Stops the thread; connections still open are dropped.
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  /// Reads the request head, writes `reply` exactly as given, closes.
  static Handler scripted(std::string reply);

  struct State;  // shared with the OpenSSL callbacks of the implementation

  [[nodiscard]] boost::asio::ip::tcp::endpoint endpoint() const { return endpoint_; }
  [[nodiscard]] std::uint16_t port() const { return endpoint_.port(); }

  /// Records of the connections accepted so far, in accept order.
  [[nodiscard]] std::vector<TlsServerConnection> connections() const;
  /// Waits until at least `count` connections have finished their handler (or failed their
  /// handshake), or `deadline` passed. True when they have.
  bool wait_for(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

 private:
  Task<void> accept_loop();
  Task<void> serve(boost::asio::ip::tcp::socket socket, std::size_t index);

  std::shared_ptr<State> state_;
  Handler handler_;
  boost::asio::ip::tcp::endpoint endpoint_;
  std::thread thread_;
};

}  // namespace velmora::testing
