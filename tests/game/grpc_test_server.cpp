#include "tests/game/grpc_test_server.hpp"

#include <nghttp2/nghttp2.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstring>
#include <utility>

#include "core/src/net/relay.hpp"

namespace velmora::game::testing {
namespace {

struct ServerStream {
  H2Request request;
  H2Response response;
  std::size_t sent = 0;
  bool answered = false;
};

struct ServerState {
  ServerState() = default;
  ServerState(const ServerState&) = delete;
  ServerState& operator=(const ServerState&) = delete;
  // The serving coroutine may be destroyed mid-await when a test tears the server down, so
  // the session is freed with the state, not at the end of the loop.
  ~ServerState() {
    if (session != nullptr) nghttp2_session_del(session);
  }

  nghttp2_session* session = nullptr;
  std::map<std::int32_t, ServerStream> streams;
  std::function<void(const H2Request&)> record;
  const GrpcTestServer::Handler* handler = nullptr;
  bool done = false;
  bool hanging = false;
  bool cut_inside_header_block = false;
};

nghttp2_nv nv(const std::string& name, const std::string& value) {
  return {reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
          reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
          NGHTTP2_NV_FLAG_NONE};
}

ssize_t read_body(nghttp2_session* session, std::int32_t id, std::uint8_t* buf, std::size_t length,
                  std::uint32_t* flags, nghttp2_data_source*, void* user) {
  auto& state = *static_cast<ServerState*>(user);
  auto& stream = state.streams[id];
  const std::string& body = stream.response.body;
  std::size_t n = std::min(length, body.size() - stream.sent);
  std::memcpy(buf, body.data() + stream.sent, n);
  stream.sent += n;
  if (stream.sent == body.size()) {
    *flags |= NGHTTP2_DATA_FLAG_EOF;
    if (stream.response.reset_after_body) {
      *flags |= NGHTTP2_DATA_FLAG_NO_END_STREAM;
      nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, id, NGHTTP2_INTERNAL_ERROR);
    } else if (stream.response.trailers) {
      *flags |= NGHTTP2_DATA_FLAG_NO_END_STREAM;
      std::vector<nghttp2_nv> nva;
      for (const auto& [k, v] : *stream.response.trailers) nva.push_back(nv(k, v));
      nghttp2_submit_trailer(session, id, nva.data(), nva.size());
    }
  }
  return static_cast<ssize_t>(n);
}

void answer(ServerState& state, std::int32_t id) {
  auto& stream = state.streams[id];
  if (stream.answered) return;
  stream.answered = true;
  state.record(stream.request);
  stream.response = (*state.handler)(stream.request);
  if (stream.response.hang) {
    state.hanging = true;
    return;
  }
  state.cut_inside_header_block = stream.response.cut_inside_header_block;
  for (const auto& head : stream.response.interim) {
    std::vector<nghttp2_nv> interim;
    for (const auto& [k, v] : head) interim.push_back(nv(k, v));
    nghttp2_submit_headers(state.session, NGHTTP2_FLAG_NONE, id, nullptr, interim.data(), interim.size(), nullptr);
  }
  std::vector<nghttp2_nv> nva;
  for (const auto& [k, v] : stream.response.head) nva.push_back(nv(k, v));
  const bool needs_data = !stream.response.body.empty() || stream.response.trailers || stream.response.reset_after_body;
  nghttp2_data_provider provider{};
  provider.read_callback = read_body;
  nghttp2_submit_response(state.session, id, nva.data(), nva.size(), needs_data ? &provider : nullptr);
}

int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t namelen,
              const std::uint8_t* value, std::size_t valuelen, std::uint8_t, void* user) {
  auto& state = *static_cast<ServerState*>(user);
  state.streams[frame->hd.stream_id].request.headers.emplace_back(
      std::string(reinterpret_cast<const char*>(name), namelen),
      std::string(reinterpret_cast<const char*>(value), valuelen));
  return 0;
}

int on_data(nghttp2_session*, std::uint8_t, std::int32_t id, const std::uint8_t* data, std::size_t len, void* user) {
  auto& state = *static_cast<ServerState*>(user);
  state.streams[id].request.body.append(reinterpret_cast<const char*>(data), len);
  return 0;
}

int on_frame(nghttp2_session*, const nghttp2_frame* frame, void* user) {
  auto& state = *static_cast<ServerState*>(user);
  if ((frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
      (frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
    answer(state, frame->hd.stream_id);
  }
  return 0;
}

int on_close(nghttp2_session*, std::int32_t, std::uint32_t, void* user) {
  static_cast<ServerState*>(user)->done = true;
  return 0;
}

// The length of `out` up to the end of the first HEADERS frame that does not end its header
// block, or none. nghttp2 hands out whole frames, so `out` starts at a frame.
std::optional<std::size_t> end_of_open_block_frame(std::string_view out) {
  for (std::size_t at = 0; at + 9 <= out.size();) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(out[at + i]); };
    const std::size_t length = (std::size_t{byte(0)} << 16) | (std::size_t{byte(1)} << 8) | byte(2);
    if (byte(3) == NGHTTP2_HEADERS && (byte(4) & NGHTTP2_FLAG_END_HEADERS) == 0) return at + 9 + length;
    at += 9 + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> H2Request::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k == name) return v;
  }
  return std::nullopt;
}

std::vector<std::string> H2Request::names() const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers) {
    if (!k.starts_with(':')) out.push_back(k);
  }
  return out;
}

std::string grpc_frame(std::string_view message) {
  std::string out(5, '\0');
  auto n = static_cast<std::uint32_t>(message.size());
  for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<char>((n >> (24 - 8 * i)) & 0xFF);
  out.append(message);
  return out;
}

H2Response ok_reply(std::string_view message, HeaderList extra_trailers) {
  H2Response r;
  r.body = grpc_frame(message);
  HeaderList trailers = {{"grpc-status", "0"}};
  for (auto& t : extra_trailers) trailers.push_back(std::move(t));
  r.trailers = std::move(trailers);
  return r;
}

H2Response status_reply(std::string status, std::string message, HeaderList extra) {
  H2Response r;
  r.head.emplace_back("grpc-status", std::move(status));
  if (!message.empty()) r.head.emplace_back("grpc-message", std::move(message));
  for (auto& e : extra) r.head.push_back(std::move(e));
  return r;
}

GrpcTestServer::GrpcTestServer(const velmora::testing::TestCertificate& certificate, Handler handler,
                               std::vector<std::string> alpn)
    : shared_(std::make_shared<Shared>()),
      server_(certificate,
              [shared = shared_](velmora::testing::TlsSession& session) { return serve(shared, session); },
              velmora::testing::TlsServerOptions{.alpn_accept = std::move(alpn)}) {
  shared_->handler = std::move(handler);
}

std::vector<H2Request> GrpcTestServer::requests() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->requests;
}

Task<void> GrpcTestServer::serve(std::shared_ptr<Shared> shared, velmora::testing::TlsSession& session) {
  ServerState state;
  state.handler = &shared->handler;
  state.record = [shared](const H2Request& request) {
    std::lock_guard lock(shared->mutex);
    shared->requests.push_back(request);
  };
  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, on_header);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, on_data);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, on_frame);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, on_close);
  nghttp2_session_server_new(&state.session, callbacks, &state);
  nghttp2_session_callbacks_del(callbacks);
  nghttp2_submit_settings(state.session, NGHTTP2_FLAG_NONE, nullptr, 0);
  std::string buffer(16'384, '\0');
  for (;;) {
    std::string out;
    const std::uint8_t* data = nullptr;
    ssize_t n = 0;
    while ((n = nghttp2_session_mem_send(state.session, &data)) > 0) out.append(reinterpret_cast<const char*>(data), n);
    const auto cut = state.cut_inside_header_block ? end_of_open_block_frame(out) : std::nullopt;
    if (cut) out.resize(*cut);
    if (!out.empty()) {
      auto [error, written] = co_await boost::asio::async_write(session.stream(), boost::asio::buffer(out),
                                                                boost::asio::as_tuple(boost::asio::use_awaitable));
      (void)written;
      if (error) break;
    }
    if (cut) break;
    if (state.done && !nghttp2_session_want_write(state.session)) break;
    auto [error, got] = co_await session.stream().async_read_some(boost::asio::buffer(buffer),
                                                                  boost::asio::as_tuple(boost::asio::use_awaitable));
    if (error) break;
    if (nghttp2_session_mem_recv(state.session, reinterpret_cast<const std::uint8_t*>(buffer.data()), got) < 0) break;
  }
  nghttp2_session_del(std::exchange(state.session, nullptr));
  co_await session.close();
}

Task<net::ConnectResult> HangingDialer::connect(std::string host, std::uint16_t port) const {
  if (hang_.contains(host)) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
    co_await timer.async_wait(boost::asio::use_awaitable);
    co_return std::unexpected(boost::system::error_code(boost::asio::error::timed_out));
  }
  co_return co_await inner_->connect(std::move(host), port);
}

FakeConnectProxy::FakeConnectProxy(std::string reply, boost::asio::ip::tcp::endpoint target)
    : reply_(std::move(reply)), target_(target), acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
  endpoint_ = acceptor_.local_endpoint();
  boost::asio::co_spawn(io_, accept_loop(), boost::asio::detached);
  thread_ = std::thread([this] { io_.run(); });
}

FakeConnectProxy::~FakeConnectProxy() {
  io_.stop();
  thread_.join();
}

std::vector<std::string> FakeConnectProxy::heads() const {
  std::lock_guard lock(mutex_);
  return heads_;
}

Task<void> FakeConnectProxy::accept_loop() {
  for (;;) {
    auto [error, socket] = co_await acceptor_.async_accept(boost::asio::as_tuple(boost::asio::use_awaitable));
    if (error) co_return;
    boost::asio::co_spawn(io_, serve(std::move(socket)), boost::asio::detached);
  }
}

Task<void> FakeConnectProxy::serve(boost::asio::ip::tcp::socket client) {
  std::string head;
  char byte = 0;
  while (!head.ends_with("\r\n\r\n")) {
    auto [error, n] = co_await client.async_read_some(boost::asio::buffer(&byte, 1),
                                                      boost::asio::as_tuple(boost::asio::use_awaitable));
    if (error) co_return;
    if (n == 1) head.push_back(byte);
  }
  {
    std::lock_guard lock(mutex_);
    heads_.push_back(head);
  }
  auto [write_error, written] = co_await boost::asio::async_write(client, boost::asio::buffer(reply_),
                                                                  boost::asio::as_tuple(boost::asio::use_awaitable));
  (void)written;
  if (write_error) co_return;
  auto status_at = reply_.find(' ');
  if (status_at == std::string::npos || reply_.compare(status_at + 1, 1, "2") != 0) co_return;
  boost::asio::ip::tcp::socket upstream(io_);
  auto [connect_error] = co_await upstream.async_connect(target_, boost::asio::as_tuple(boost::asio::use_awaitable));
  if (connect_error) co_return;
  co_await net::relay(client, upstream);
}

}  // namespace velmora::game::testing
