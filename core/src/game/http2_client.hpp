#pragma once
// The client side of one HTTP/2 connection carrying one request, on nghttp2: bytes in, bytes
// out, never a socket. The coroutine that owns the TLS stream writes `take_output()`, feeds
// what it reads to `receive`, and stops once `finished()`. The library's default settings
// apply; received DATA is given back to the flow-control windows at once (the library's
// automatic window updates), so large replies are not stalled.
#include <nghttp2/nghttp2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace velmora::game {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

/// What the one stream delivered so far.
struct Http2StreamEvents {
  bool head_received = false;      // the final response head (":status" 200 or more) is complete
  bool trailers_started = false;   // a header block after the response head began
  bool ended = false;              // the server ended its side (END_STREAM)
  bool closed = false;             // the stream is gone (ended, reset or connection lost)
  bool body_too_large = false;     // DATA would have reached the limit; the stream was reset
  HeaderList fields;               // response headers then trailers, in order, no pseudo-headers;
                                   // only of blocks that ended (interim heads left out)
  std::string body;
};

class Http2Client {
 public:
  /// A session with the connection preface and SETTINGS queued. Error "http2".
  static Result<Http2Client> start(std::size_t body_limit);

  /// Queues one request: pseudo-headers from `method`, `authority` and `path` ("https"
  /// scheme), then `headers` in order, then `body` with END_STREAM. Errors "header" (a name
  /// or value HTTP/2 cannot carry; nothing queued) and "http2".
  Result<void> submit(std::string_view method, std::string_view authority, std::string_view path,
                      const HeaderList& headers, std::string body);

  /// Feeds received bytes. Error "http2" for a protocol failure of the connection.
  Result<void> receive(std::string_view bytes);
  /// Everything the session wants to send now (empty when nothing).
  Result<std::string> take_output();

  /// True when the stream is closed or its reply was refused, or the session has nothing
  /// more to read or write.
  [[nodiscard]] bool finished() const;
  [[nodiscard]] const Http2StreamEvents& events() const { return state_->events; }

 private:
  struct State {
    nghttp2_session* session = nullptr;
    std::int32_t stream_id = -1;
    std::size_t body_limit = 0;
    Http2StreamEvents events;
    // The header block being received: its fields count only once the block ends, since
    // nghttp2 hands them over as they are decoded.
    HeaderList block_fields;
    int block_status = 0;  // its ":status", 0 when it has none (trailers)
    std::string request_body;
    std::size_t request_sent = 0;
    ~State();
  };
  explicit Http2Client(std::unique_ptr<State> state) : state_(std::move(state)) {}
  std::unique_ptr<State> state_;
};

}  // namespace velmora::game
