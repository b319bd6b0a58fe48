#include "core/src/game/http2_client.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace velmora::game {
Http2Client::State::~State() {
  if (session) nghttp2_session_del(session);
}

// The callbacks are templates over the client's private state, which reaches them as the
// session's user data.
namespace {

template <class S>
int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t namelen,
              const std::uint8_t* value, std::size_t valuelen, std::uint8_t, void* user_data) {
  auto& s = *static_cast<S*>(user_data);
  if (frame->hd.type != NGHTTP2_HEADERS || frame->hd.stream_id != s.stream_id) return 0;
  const std::string_view field_name(reinterpret_cast<const char*>(name), namelen);
  const std::string_view field_value(reinterpret_cast<const char*>(value), valuelen);
  if (field_name == ":status") {
    // nghttp2 lets only three digits through; anything else counts as no status.
    const bool digits = field_value.size() == 3 &&
                        std::all_of(field_value.begin(), field_value.end(), [](char c) { return c >= '0' && c <= '9'; });
    s.block_status = 0;
    if (digits) {
      for (const char digit : field_value) s.block_status = s.block_status * 10 + (digit - '0');
    }
    return 0;
  }
  if (field_name.starts_with(':')) return 0;
  s.block_fields.emplace_back(field_name, field_value);
  return 0;
}

template <class S>
int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
  auto& s = *static_cast<S*>(user_data);
  if (frame->hd.type != NGHTTP2_HEADERS || frame->hd.stream_id != s.stream_id) return 0;
  s.block_fields.clear();
  s.block_status = 0;
  if (s.events.head_received) s.events.trailers_started = true;
  return 0;
}

// Called once a header block has ended and passed nghttp2's checks.
template <class S>
void on_header_block(S& s) {
  if (!s.events.head_received) {
    // An interim (1xx) head says nothing of the reply; the final head follows it.
    if (s.block_status < 200) return;
    s.events.head_received = true;
  }
  auto& fields = s.events.fields;
  fields.insert(fields.end(), std::make_move_iterator(s.block_fields.begin()),
                std::make_move_iterator(s.block_fields.end()));
  s.block_fields.clear();
}

template <class S>
int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
  auto& s = *static_cast<S*>(user_data);
  if (frame->hd.stream_id != s.stream_id) return 0;
  if (frame->hd.type == NGHTTP2_HEADERS) on_header_block(s);
  if ((frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
      (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) && s.events.head_received) {
    s.events.ended = true;
  }
  return 0;
}

template <class S>
int on_data_chunk(nghttp2_session* session, std::uint8_t, std::int32_t stream_id, const std::uint8_t* data,
                  std::size_t len, void* user_data) {
  auto& s = *static_cast<S*>(user_data);
  if (stream_id != s.stream_id || s.events.body_too_large) return 0;
  if (s.events.body.size() + len >= s.body_limit) {
    s.events.body_too_large = true;
    nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, stream_id, NGHTTP2_CANCEL);
    return 0;
  }
  s.events.body.append(reinterpret_cast<const char*>(data), len);
  return 0;
}

template <class S>
int on_stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t, void* user_data) {
  auto& s = *static_cast<S*>(user_data);
  if (stream_id == s.stream_id) s.events.closed = true;
  return 0;
}

template <class S>
ssize_t read_request_body(nghttp2_session*, std::int32_t, std::uint8_t* buf, std::size_t length,
                          std::uint32_t* data_flags, nghttp2_data_source*, void* user_data) {
  auto& s = *static_cast<S*>(user_data);
  std::size_t n = std::min(length, s.request_body.size() - s.request_sent);
  std::memcpy(buf, s.request_body.data() + s.request_sent, n);
  s.request_sent += n;
  if (s.request_sent == s.request_body.size()) *data_flags |= NGHTTP2_DATA_FLAG_EOF;
  return static_cast<ssize_t>(n);
}

nghttp2_nv make_nv(std::string_view name, std::string_view value) {
  return {reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
          reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
          NGHTTP2_NV_FLAG_NONE};
}

bool is_lower_token(std::string_view name) {
  return std::none_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

Result<Http2Client> Http2Client::start(std::size_t body_limit) {
  auto state = std::make_unique<State>();
  state->body_limit = body_limit;
  // Built once and kept for the life of the process; sessions only read it.
  static nghttp2_session_callbacks* const callbacks = [] {
    nghttp2_session_callbacks* c = nullptr;
    nghttp2_session_callbacks_new(&c);
    nghttp2_session_callbacks_set_on_header_callback(c, on_header<State>);
    nghttp2_session_callbacks_set_on_begin_headers_callback(c, on_begin_headers<State>);
    nghttp2_session_callbacks_set_on_frame_recv_callback(c, on_frame_recv<State>);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(c, on_data_chunk<State>);
    nghttp2_session_callbacks_set_on_stream_close_callback(c, on_stream_close<State>);
    return c;
  }();
  if (nghttp2_session_client_new(&state->session, callbacks, state.get()) != 0) return fail("http2");
  // No setting of our own: the empty SETTINGS frame leaves the library's defaults.
  if (nghttp2_submit_settings(state->session, NGHTTP2_FLAG_NONE, nullptr, 0) != 0) return fail("http2");
  return Http2Client(std::move(state));
}

Result<void> Http2Client::submit(std::string_view method, std::string_view authority, std::string_view path,
                                 const HeaderList& headers, std::string body) {
  std::vector<nghttp2_nv> nva = {make_nv(":method", method), make_nv(":scheme", "https"),
                                 make_nv(":authority", authority), make_nv(":path", path)};
  for (const auto& [name, value] : headers) {
    const auto* n = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto* v = reinterpret_cast<const std::uint8_t*>(value.data());
    if (!is_lower_token(name) || nghttp2_check_header_name(n, name.size()) == 0 ||
        nghttp2_check_header_value(v, value.size()) == 0) {
      return fail("header");
    }
    nva.push_back(make_nv(name, value));
  }
  state_->request_body = std::move(body);
  nghttp2_data_provider provider{};
  provider.read_callback = read_request_body<State>;
  std::int32_t id = nghttp2_submit_request(state_->session, nullptr, nva.data(), nva.size(), &provider, nullptr);
  if (id < 0) return fail("http2");
  state_->stream_id = id;
  return {};
}

Result<void> Http2Client::receive(std::string_view bytes) {
  auto n = nghttp2_session_mem_recv(state_->session, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                    bytes.size());
  if (n < 0) return fail("http2");
  return {};
}

Result<std::string> Http2Client::take_output() {
  std::string out;
  for (;;) {
    const std::uint8_t* data = nullptr;
    auto n = nghttp2_session_mem_send(state_->session, &data);
    if (n < 0) return fail("http2");
    if (n == 0) break;
    out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
  }
  return out;
}

bool Http2Client::finished() const {
  const auto& e = state_->events;
  if (e.closed || e.body_too_large) return true;
  return nghttp2_session_want_read(state_->session) == 0 && nghttp2_session_want_write(state_->session) == 0;
}

}  // namespace velmora::game
