#include "core/src/game/grpc_call.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "base/timeout.hpp"
#include "core/src/game/game_connection.hpp"

namespace velmora::game {
namespace {

HeaderList request_headers(std::chrono::nanoseconds timeout, HeaderList metadata) {
  HeaderList headers = {
      {"content-type", "application/grpc"},
      {"te", "trailers"},
      {"grpc-accept-encoding", "identity"},
      {"grpc-timeout", grpc_timeout_text(timeout)},
      {"user-agent", std::string(kGrpcUserAgent)},
  };
  for (auto& pair : metadata) headers.push_back(std::move(pair));
  return headers;
}

}  // namespace

Task<Result<GrpcReply>> grpc_unary_call(net::TlsStream& stream, std::string host, std::string method,
                                        std::chrono::nanoseconds timeout, HeaderList metadata) {
  auto client = Http2Client::start(kReplyDataLimit);
  if (!client) co_return fail("history_network_error");
  auto submitted = client->submit("POST", host, "/" + method, request_headers(timeout, std::move(metadata)),
                                  empty_message_frame());
  if (!submitted) co_return fail("history_network_error");

  // One coroutine owns the stream: it writes what the session queued, then reads, so the
  // window updates made while reading go out before the next read waits.
  std::string buffer(16'384, '\0');
  for (;;) {
    auto output = client->take_output();
    if (!output) break;
    if (!output->empty()) {
      auto [error, n] = co_await asio::async_write(stream, asio::buffer(*output), asio::as_tuple(asio::use_awaitable));
      (void)n;
      if (error) break;
    }
    if (client->finished()) break;
    auto [error, n] = co_await stream.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
    if (error) break;
    if (!client->receive(std::string_view(buffer.data(), n))) break;
  }

  const Http2StreamEvents& events = client->events();
  if (events.body_too_large) co_return fail("history_response_invalid");
  if (!events.head_received) co_return fail("history_network_error");
  // A failure after the trailers began leaves what the head gave; one while DATA was still
  // flowing means the body was not read.
  if (!events.ended && !events.trailers_started) co_return fail("history_network_error");
  co_return make_grpc_reply(events.fields, events.body);
}

Task<Result<GrpcReply>> game_call(const GameNetwork& network, GameCall call) {
  auto stream = co_await connect_game_server(network, call.server, call.proxy);
  if (!stream) co_return fail(stream.error());
  auto limit = std::chrono::duration_cast<Clock::duration>(call.timeout) + network.deadline_grace;
  auto reply = co_await with_timeout(
      grpc_unary_call(*stream, game_endpoint(network, call.server), call.method, call.timeout, std::move(call.metadata)),
      limit, *network.clock);
  if (!reply) co_return fail("history_network_error");
  co_return std::move(*reply);
}

}  // namespace velmora::game
