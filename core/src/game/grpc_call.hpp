#pragma once
// One unary gRPC call to a game server: its own connection, one HTTP/2 stream with an empty
// request message, the whole reply read into memory, everything closed at the end. A non-OK
// gRPC status is a reply, not an error; errors are transport and framing failures only.
#include <chrono>
#include <optional>
#include <string>

#include "core/src/game/game_network.hpp"
#include "core/src/game/grpc_reply.hpp"
#include "core/src/game/http2_client.hpp"
#include "core/src/net/system_proxy.hpp"

namespace velmora::game {

/// The description of one call; the caller builds it, `game_call` only reads it.
struct GameCall {
  GameServer server = GameServer::jp;
  std::string method;  // the method path without the leading "/"
  HeaderList metadata; // sent as request headers in this order; repeats give repeated headers
  std::chrono::nanoseconds timeout{};
  std::optional<net::ProxyAddress> proxy;  // the caller's reading of the system proxy
};

/// The leading product token of the "user-agent" value.
inline constexpr std::string_view kGrpcUserAgent = "grpc-velmora/velmora-app";

/// The exchange over an open TLS stream: HTTP/2 handshake, request (POST "/{method}" on
/// `host`, the fixed gRPC headers, "grpc-timeout" from `timeout`, then `metadata`), the reply.
/// The calling coroutine drives the connection itself until the stream ends. Errors:
/// "history_network_error" (handshake, send, a reset or lost connection before the reply
/// was read, a metadata name or value HTTP/2 cannot carry — then nothing is sent) and
/// "history_response_invalid" (reply DATA reaching 16,777,222 bytes, a bad message frame).
Task<Result<GrpcReply>> grpc_unary_call(net::TlsStream& stream, std::string host, std::string method,
                                        std::chrono::nanoseconds timeout, HeaderList metadata);

/// Connects (`connect_game_server`) and runs `grpc_unary_call` until it ends or the deadline
/// passes: `timeout` plus `network.deadline_grace` after the TLS handshake. Errors as above;
/// the deadline gives "history_network_error". Dropping it closes the connection.
Task<Result<GrpcReply>> game_call(const GameNetwork& network, GameCall call);

}  // namespace velmora::game
