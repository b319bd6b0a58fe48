/*
 * Runs a TLS server for tests on one background thread and records what each client offered and
 * sent. The constructor finishes the TLS setup, binds a port and queues the accept loop before the
 * thread starts; the loop then adds a record for each connection and spawns a coroutine that does
 * the handshake and runs the test's handler. OpenSSL callbacks and session reads fill that record
 * on the server thread while tests copy it from their own, so both sides take the same mutex. A
 * condition variable wakes waiting tests when a connection is done.
 */
#include "tests/support/tls_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <algorithm>
#include <deque>
#include <stdexcept>

namespace velmora::testing {

namespace ssl = boost::asio::ssl;
using boost::asio::ip::tcp;

// The mutex guards the records and the finished count. The accepted protocols are filled in before
// the thread starts and only read afterwards, so they need no lock. The acceptor is declared after
// the io_context it uses and is therefore destroyed before it.
struct TlsServer::State {
  asio::io_context io;
  ssl::context tls{ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::deque<TlsServerConnection> records;  // deque: records keep their address
  std::size_t finished = 0;
  std::vector<std::string> alpn_accept;
};

namespace {

// Asio keeps its verify callback in the SSL's app data, so the record goes into an ex-data
// slot of our own.
int record_index() {
  // A function-local static reserves one slot for the whole process, however many servers are
  // made.
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Gives null unless `serve` has stored a record on this SSL, so the callbacks test the result
// before writing.
TlsServerConnection* record_of(SSL* ssl) {
  return static_cast<TlsServerConnection*>(SSL_get_ex_data(ssl, record_index()));
}

// Records the client's ALPN list and picks the first of our accepted protocols it offers.
int on_alpn(SSL* ssl, const unsigned char** out, unsigned char* out_len, const unsigned char* in,
            unsigned int in_len, void* arg) {
  auto* state = static_cast<TlsServer::State*>(arg);
  auto* record = record_of(ssl);
  std::vector<std::string> offered;
  // The list is a run of names, each after one length byte. For "h2" and "http/1.1" it is 12
  // bytes: i goes from 0 to 3 to 12 and the loop ends. A length that reaches past the end stops
  // the parse and keeps the names found so far.
  for (unsigned int i = 0; i < in_len;) {
    unsigned int length = in[i];
    if (i + 1 + length > in_len) break;
    offered.emplace_back(reinterpret_cast<const char*>(in + i + 1), length);
    i += 1 + length;
  }
  {
    std::lock_guard lock(state->mutex);
    if (record != nullptr) record->offered_alpn = offered;
  }
  // Our list is the outer loop, so the server's preference wins: accepting http/1.1 before h2
  // picks http/1.1 even when the client puts h2 first. The result points into the client's own
  // list, so no copy has to outlive this call.
  for (const auto& wanted : state->alpn_accept) {
    for (unsigned int i = 0; i < in_len; i += 1u + in[i]) {
      if (std::string_view(reinterpret_cast<const char*>(in + i + 1), in[i]) == wanted) {
        *out = in + i + 1;
        *out_len = in[i];
        return SSL_TLSEXT_ERR_OK;
      }
    }
  }
  // Without a common protocol, or with an empty accept list, the handshake goes on with no ALPN
  // answer.
  return SSL_TLSEXT_ERR_NOACK;
}

// Called for every ClientHello, with or without the server-name extension.
int on_server_name(SSL* ssl, int*, void* arg) {
  auto* state = static_cast<TlsServer::State*>(arg);
  auto* record = record_of(ssl);
  const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  std::lock_guard lock(state->mutex);
  if (record != nullptr && name != nullptr) record->server_name = name;
  return SSL_TLSEXT_ERR_OK;
}

// The first callback of every handshake: records the versions the client offers.
int on_client_hello(SSL* ssl, int*, void* arg) {
  auto* state = static_cast<TlsServer::State*>(arg);
  std::vector<int> versions;
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_supported_versions, &data, &size) == 1 && size >= 1) {
    // The first byte is the length of the list, and two-byte versions follow. The bytes 04 03 04
    // 03 03 give end = 5 and the versions 0x0304 and 0x0303. The minimum keeps a length byte that
    // is too large from leading past the extension.
    const std::size_t end = std::min<std::size_t>(size, 1u + data[0]);
    for (std::size_t i = 1; i + 1 < end; i += 2) versions.push_back(data[i] << 8 | data[i + 1]);
  } else {
    versions.push_back(static_cast<int>(SSL_client_hello_get0_legacy_version(ssl)));
  }
  auto* record = record_of(ssl);
  std::lock_guard lock(state->mutex);
  if (record != nullptr) record->offered_versions = std::move(versions);
  return SSL_CLIENT_HELLO_SUCCESS;
}

}  // namespace

TlsServer::TlsServer(const TestCertificate& certificate, Handler handler, TlsServerOptions options)
    : state_(std::make_shared<State>()), handler_(std::move(handler)) {
  State& s = *state_;
  s.alpn_accept = options.alpn_accept;
  SSL_CTX* ctx = s.tls.native_handle();
  s.tls.use_certificate_chain(asio::buffer(certificate.certificate_pem));
  s.tls.use_private_key(asio::buffer(certificate.private_key_pem), ssl::context::pem);
  if (options.security_level) {
    SSL_CTX_set_security_level(ctx, *options.security_level);
    if (*options.security_level == 0) SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
  }
  SSL_CTX_set_min_proto_version(ctx, options.min_version);
  SSL_CTX_set_max_proto_version(ctx, options.max_version);
  SSL_CTX_set_client_hello_cb(ctx, on_client_hello, &s);
  SSL_CTX_set_alpn_select_cb(ctx, on_alpn, &s);
  SSL_CTX_set_tlsext_servername_callback(ctx, on_server_name);
  SSL_CTX_set_tlsext_servername_arg(ctx, &s);

  tcp::endpoint bind(asio::ip::make_address(options.address), 0);
  s.acceptor.open(bind.protocol());
  s.acceptor.set_option(tcp::acceptor::reuse_address(true));
  s.acceptor.bind(bind);
  s.acceptor.listen(1024);
  // The bind asked for port 0, so the port the system chose is known only now.
  endpoint_ = s.acceptor.local_endpoint();
  asio::co_spawn(s.io, accept_loop(), asio::detached);
  // Started last: no other thread uses the state before this, so the setup above takes no lock.
  thread_ = std::thread([this] { state_->io.run(); });
}

TlsServer::~TlsServer() {
  // Stopping makes run() return without waiting for open connections. After the join nothing can
  // resume their coroutines, so this thread may destroy them.
  state_->io.stop();
  thread_.join();
  // Connections still open are coroutine frames owned by the io_context; drop them now,
  // while the handler they were started from still exists.
  state_.reset();
}

Task<void> TlsServer::accept_loop() {
  State& s = *state_;
  for (;;) {
    auto [error, socket] = co_await s.acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (error) co_return;
    std::size_t index;
    {
      std::lock_guard lock(s.mutex);
      index = s.records.size();
      // The record exists before the handshake starts, so a connection whose handshake fails is
      // listed too.
      s.records.emplace_back();
    }
    asio::co_spawn(s.io, serve(std::move(socket), index), asio::detached);
  }
}

Task<void> TlsServer::serve(tcp::socket socket, std::size_t index) {
  State& s = *state_;
  TlsServerConnection* record;
  {
    std::lock_guard lock(s.mutex);
    record = &s.records[index];
  }
  TlsSession session(TlsSession::Stream(std::move(socket), s.tls), [&s, record](std::string_view bytes) {
    std::lock_guard lock(s.mutex);
    record->request.append(bytes);
  });
  // Must come before the handshake, whose callbacks find the record through this slot.
  SSL_set_ex_data(session.stream().native_handle(), record_index(), record);
  auto [error] = co_await session.stream().async_handshake(ssl::stream_base::server,
                                                           asio::as_tuple(asio::use_awaitable));
  if (!error) {
    {
      std::lock_guard lock(s.mutex);
      record->handshake_ok = true;
    }
    try {
      co_await handler_(session);
    } catch (const std::exception&) {
      // The client went away or misbehaved; the record says what was seen.
    }
  }
  {
    std::lock_guard lock(s.mutex);
    // Reached after a failed handshake, a finished handler or one that threw a std::exception, so
    // a waiting test is not left to its deadline by a client that broke off.
    ++s.finished;
  }
  s.changed.notify_all();
}

TlsServer::Handler TlsServer::scripted(std::string reply) {
  return [reply = std::move(reply)](TlsSession& session) -> Task<void> {
    // Copied into the frame: the handler object may be a temporary of the caller.
    std::string bytes = reply;
    co_await session.read_head();
    co_await session.write(bytes);
    co_await session.close();
  };
}

std::vector<TlsServerConnection> TlsServer::connections() const {
  std::lock_guard lock(state_->mutex);
  return {state_->records.begin(), state_->records.end()};
}

bool TlsServer::wait_for(std::size_t count, std::chrono::milliseconds deadline) const {
  std::unique_lock lock(state_->mutex);
  // The count runs from the server's start and is not reset: after two finished connections,
  // waiting for 2 returns at once and waiting for one more takes 3.
  return state_->changed.wait_for(lock, deadline, [&] { return state_->finished >= count; });
}

Task<std::string> TlsSession::read_head() {
  for (;;) {
    // The search covers the whole buffer again after each read, because the blank line may be
    // split between reads, as "\r\n\r" and then "\n".
    auto end = buffered_.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::string head = buffered_.substr(0, end + 4);
      buffered_.erase(0, end + 4);
      record_(head);
      co_return head;
    }
    char chunk[4096];
    auto [error, n] = co_await stream_.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    buffered_.append(chunk, n);
    if (error) {
      std::string rest = std::move(buffered_);
      buffered_.clear();
      record_(rest);
      co_return rest;
    }
  }
}

Task<std::string> TlsSession::read_bytes(std::size_t count) {
  while (buffered_.size() < count) {
    char chunk[16384];
    auto [error, n] = co_await stream_.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    buffered_.append(chunk, n);
    if (error) break;
  }
  // Bytes left over from `read_head` count first: with 10 buffered and 25 wanted, only 15 more are
  // needed. Any surplus stays buffered for the next read, and an early end of the stream gives a
  // shorter result.
  std::string out = buffered_.substr(0, std::min(count, buffered_.size()));
  buffered_.erase(0, out.size());
  record_(out);
  co_return out;
}

Task<void> TlsSession::write(std::string_view bytes) {
  // The buffer only refers to the bytes, so the caller must keep them alive until the write is
  // done. A failed write throws, which ends the handler unless it catches the error.
  co_await asio::async_write(stream_, asio::buffer(bytes), asio::use_awaitable);
}

Task<void> TlsSession::pause(std::chrono::milliseconds duration) {
  asio::steady_timer timer(stream_.get_executor(), duration);
  co_await timer.async_wait(asio::use_awaitable);
}

Task<void> TlsSession::close() {
  // Bounded: a client that never answers close_notify must not hold the server. When the
  // guard expires just as the shutdown completes, its handler runs after this session may be
  // gone: the shared flag, not the session, tells it that it is too late.
  auto finished = std::make_shared<bool>(false);
  asio::steady_timer guard(stream_.get_executor(), std::chrono::seconds(2));
  guard.async_wait([this, finished](const boost::system::error_code& e) {
    // Closing the socket makes the pending shutdown below complete with an error, which is
    // ignored.
    if (!e && !*finished) stream_.lowest_layer().close();
  });
  co_await stream_.async_shutdown(asio::as_tuple(asio::use_awaitable));
  *finished = true;
  guard.cancel();
  boost::system::error_code ignored;
  stream_.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
  stream_.lowest_layer().close(ignored);
}

}  // namespace velmora::testing
