// Server bytes into the game client's HTTP/2 session, the way the gRPC call feeds them: in
// pieces, writing out what the session queued after each, until it is finished or refuses
// the input. What the stream delivered is then read as a gRPC reply.
#include <cstddef>
#include <cstdint>

#include "core/src/game/grpc_reply.hpp"
#include "core/src/game/http2_client.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using velmora::fuzz::check;
using namespace velmora::game;

namespace {

// Small, so that replies over the limit are reached too.
constexpr std::size_t kBodyLimit = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto client = Http2Client::start(kBodyLimit);
  check(client.has_value());
  check(client->submit("POST", "game.example:443", "/Service/Method", {{"te", "trailers"}}, empty_message_frame())
            .has_value());
  // The pieces arrive as separate reads.
  for (std::string_view piece : velmora::fuzz::split_parts(velmora::fuzz::as_text(data, size), 8)) {
    if (!client->take_output()) break;
    if (client->finished()) break;
    if (!client->receive(piece)) break;
  }
  (void)client->take_output();
  const Http2StreamEvents& events = client->events();
  check(events.body.size() < kBodyLimit);
  check(!events.ended || events.head_received);
  if (events.head_received && (events.ended || events.trailers_started) && !events.body_too_large) {
    auto reply = make_grpc_reply(events.fields, events.body);
    if (reply && reply->status != 0u) check(reply->payload.empty());
  }
  return 0;
}
