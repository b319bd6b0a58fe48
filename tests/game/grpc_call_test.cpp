#include "core/src/game/grpc_call.hpp"

#include <gtest/gtest.h>

#include "tests/game/game_fixture.hpp"
#include "tests/support/run_task.hpp"

namespace velmora::game {
namespace {

using testing::GameWorld;
using testing::H2Request;
using testing::H2Response;

Result<GrpcReply> call(const GameNetwork& network, GameCall game_call_description) {
  return velmora::testing::run_task(game_call(network, std::move(game_call_description)));
}

GameCall plain_call(HeaderList metadata = {}) {
  return {GameServer::jp, "app.player.PlayerService/GetPlayerData", std::move(metadata), std::chrono::seconds(25), {}};
}

TEST(GrpcReplyText, StatusAndMessage) {
  struct Row {
    const char* label;
    std::string text;
    std::optional<std::uint32_t> expected;
  } rows[] = {
      {"zero", "0", 0u},          {"plus", "+5", 5u},          {"max", "4294967295", 4294967295u},
      {"overflow", "4294967296", std::nullopt}, {"minus", "-1", std::nullopt}, {"letters", "OK", std::nullopt},
      {"empty", "", std::nullopt}, {"plus only", "+", std::nullopt}, {"two plus", "++1", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(parse_grpc_status(row.text), row.expected) << row.label;

  struct MessageRow {
    const char* label;
    std::string text;
    std::string expected;
  } messages[] = {
      {"escaped space", "a%20b", "a b"},
      {"one char after percent", "a%2", "a%2"},
      {"not hex", "%zz!", "%zz!"},
      {"check mark", "%E2%9C%93", "\xE2\x9C\x93"},
      {"lower-case hex", "%e2%9c%93", "\xE2\x9C\x93"},
      {"invalid utf-8 replaced", "%FF", "\xEF\xBF\xBD"},
  };
  for (const auto& row : messages) EXPECT_EQ(decode_grpc_message(row.text), row.expected) << row.label;
  EXPECT_EQ(grpc_timeout_text(std::chrono::seconds(25)), "25000m");
  EXPECT_EQ(grpc_timeout_text(std::chrono::nanoseconds(10'000'999'999)), "10000m");
}

TEST(GrpcReplyText, MessageFrames) {
  const HeaderList ok = {{"grpc-status", "0"}};
  struct Row {
    const char* label;
    HeaderList fields;
    std::string body;
    Result<std::string> payload;
  } rows[] = {
      {"one message", ok, std::string("\0\0\0\0\x03\x0A\x01\x41", 8), std::string("\x0A\x01\x41")},
      {"empty body", ok, "", std::string()},
      {"four bytes", ok, std::string(4, '\0'), std::string()},
      {"compressed", ok, std::string("\x01\0\0\0\x01X", 6), fail("history_response_invalid")},
      {"short", ok, std::string("\0\0\0\0\x0A", 5) + "1234567", fail("history_response_invalid")},
      {"two messages, first counts", ok, std::string("\0\0\0\0\x01" "A\0\0\0\0\x01" "B", 12), std::string("A")},
      {"over 16 MiB declared", ok, std::string("\0\x01\0\0\x01", 5), fail("history_response_invalid")},
      {"status 5 ignores body", {{"grpc-status", "5"}}, std::string("\x01junk"), std::string()},
      {"no status ignores body", {}, std::string("\x01junk"), std::string()},
  };
  for (const auto& row : rows) {
    auto reply = make_grpc_reply(row.fields, row.body);
    if (!row.payload) {
      EXPECT_EQ(reply.error(), row.payload.error()) << row.label;
    } else {
      ASSERT_TRUE(reply) << row.label;
      EXPECT_EQ(reply->payload, *row.payload) << row.label;
    }
  }
  auto later = make_grpc_reply({{"grpc-status", "3"}, {"x-a", "caf\xC3\xA9"}, {"grpc-status", "0"}}, "");
  EXPECT_EQ(later->status, 0u);
  EXPECT_FALSE(later->headers.contains("x-a"));
}

TEST(GrpcCall, RequestHeadAndBody) {
  GameWorld world([](const H2Request&) { return testing::ok_reply("\x0A\x01\x41"); });
  auto network = world.network();
  auto reply = call(network, plain_call({{"x-client-version", "1.2.3"}, {"x-a", "1"}, {"x-a", "2"}}));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 0u);
  EXPECT_EQ(reply->payload, "\x0A\x01\x41");
  auto requests = world.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const H2Request& r = requests[0];
  EXPECT_EQ(r.header(":method"), "POST");
  EXPECT_EQ(r.header(":authority"), "jp.game.test");
  EXPECT_EQ(r.header(":path"), "/app.player.PlayerService/GetPlayerData");
  EXPECT_EQ(r.header("grpc-timeout"), "25000m");
  EXPECT_EQ(r.header("user-agent"), std::string(kGrpcUserAgent));
  EXPECT_EQ(r.names(), (std::vector<std::string>{"content-type", "te", "grpc-accept-encoding", "grpc-timeout",
                                                 "user-agent", "x-client-version", "x-a", "x-a"}));
  EXPECT_EQ(r.body, std::string(5, '\0'));
}

TEST(GrpcCall, ReplyTable) {
  struct Row {
    const char* label;
    H2Response response;
    std::optional<std::uint32_t> status;
    std::string message;
    std::string payload;
  };
  H2Response head_and_trailer = testing::ok_reply("");
  head_and_trailer.head.emplace_back("grpc-status", "13");
  H2Response http_500 = testing::ok_reply("x");
  http_500.head[0].second = "500";
  H2Response status5_body = testing::status_reply("5", "missing");
  status5_body.body = testing::grpc_frame("ignored");
  H2Response high_byte = testing::ok_reply("m", {{"x-high", "caf\xC3\xA9"}, {"x-plain", "a\tb"}});
  Row rows[] = {
      {"trailers only", testing::status_reply("5", "not%20found"), 5u, "not found", ""},
      {"status 5 with a body", status5_body, 5u, "missing", ""},
      {"letters", testing::status_reply("OK"), std::nullopt, "", ""},
      {"no status", H2Response{}, std::nullopt, "", ""},
      {"http 500 with ok trailers", http_500, 0u, "", "x"},
      {"trailer wins over head", head_and_trailer, 0u, "", ""},
      {"plain header values only", high_byte, 0u, "", "m"},
  };
  for (auto& row : rows) {
    GameWorld world([&](const H2Request&) { return row.response; });
    auto reply = call(world.network(), plain_call());
    ASSERT_TRUE(reply) << row.label << ": " << reply.error();
    EXPECT_EQ(reply->status, row.status) << row.label;
    EXPECT_EQ(reply->message, row.message) << row.label;
    EXPECT_EQ(reply->payload, row.payload) << row.label;
    if (std::string_view(row.label) == "plain header values only") {
      EXPECT_FALSE(reply->headers.contains("x-high"));
      EXPECT_EQ(reply->headers.at("x-plain"), "a\tb");
    }
  }
}

TEST(GrpcCall, FailureTable) {
  H2Response compressed = testing::ok_reply("");
  compressed.body = std::string("\x01\0\0\0\0", 5);
  H2Response reset = testing::ok_reply("abc");
  reset.reset_after_body = true;
  struct Row {
    const char* label;
    H2Response response;
    HeaderList metadata;
    std::string error;
    std::size_t requests;
  } rows[] = {
      {"compressed", compressed, {}, "history_response_invalid", 1},
      {"reset while reading data", reset, {}, "history_network_error", 1},
      {"line feed in a value", testing::ok_reply(""), {{"x-a", "a\nb"}}, "history_network_error", 0},
      {"invalid name", testing::ok_reply(""), {{"bad name", "a"}}, "history_network_error", 0},
  };
  for (auto& row : rows) {
    GameWorld world([&](const H2Request&) { return row.response; });
    auto reply = call(world.network(), plain_call(row.metadata));
    ASSERT_FALSE(reply) << row.label;
    EXPECT_EQ(reply.error(), row.error) << row.label;
    EXPECT_EQ(world.server.requests().size(), row.requests) << row.label;
  }
}

// Fields count once their header block has ended: a connection lost inside the trailers'
// block leaves the head's status (here none) and no payload, however much of the block came.
TEST(GrpcCall, ConnectionLostInsideAHeaderBlock) {
  // Over one 16 KiB frame even after HPACK's Huffman coding, so the block takes a CONTINUATION.
  const std::string pad(40'000, 'p');
  H2Response complete = testing::ok_reply("\x0A\x01\x41", {{"x-pad", pad}});
  H2Response cut_trailers = complete;
  cut_trailers.cut_inside_header_block = true;
  H2Response cut_head = complete;
  cut_head.head.emplace_back("x-pad", pad);
  cut_head.cut_inside_header_block = true;
  struct Row {
    const char* label;
    H2Response response;
    Result<std::optional<std::uint32_t>> status;
    std::string payload;
  } rows[] = {
      {"trailers over two frames", complete, std::optional<std::uint32_t>(0), "\x0A\x01\x41"},
      {"cut inside the trailers", cut_trailers, std::optional<std::uint32_t>(), ""},
      {"cut inside the head", cut_head, fail("history_network_error"), ""},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.label);
    GameWorld world([&](const H2Request&) { return row.response; });
    auto reply = call(world.network(), plain_call());
    if (!row.status) {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error(), row.status.error());
      continue;
    }
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, *row.status);
    EXPECT_EQ(reply->payload, row.payload);
  }
}

// Only a head with a status of 200 or more is the response head; interim heads before it
// are passed over, fields and all.
TEST(GrpcCall, InterimHeads) {
  H2Response continued = testing::ok_reply("\x0A\x01\x41");
  continued.interim = {{{":status", "100"}}, {{":status", "103"}, {"x-early", "1"}}};
  H2Response reset = continued;
  reset.reset_after_body = true;
  H2Response trailers_only = testing::status_reply("5", "missing");
  trailers_only.interim = {{{":status", "100"}}};

  GameWorld world([&](const H2Request& request) {
    const auto path = request.header(":path").value_or("");
    if (path.ends_with("/Reset")) return reset;
    if (path.ends_with("/Status")) return trailers_only;
    return continued;
  });
  auto network = world.network();
  auto description = plain_call();
  auto reply = call(network, description);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 0u);
  EXPECT_EQ(reply->payload, "\x0A\x01\x41");
  EXPECT_FALSE(reply->headers.contains("x-early"));

  description.method = "app.player.PlayerService/Status";
  reply = call(network, description);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 5u);
  EXPECT_EQ(reply->message, "missing");

  // The final head is no trailer block: a reset while its DATA flows is a failed read.
  description.method = "app.player.PlayerService/Reset";
  const auto reset_reply = call(network, description);
  ASSERT_FALSE(reset_reply);
  EXPECT_EQ(reset_reply.error(), "history_network_error");
}

TEST(GrpcCall, ReplyDataLimit) {
  // 16,777,221 bytes of DATA in all: a 16 MiB message and its prefix.
  const std::string message(kMessageLimit, 'm');
  for (std::size_t extra : {0u, 1u}) {
    GameWorld world([&](const H2Request&) {
      auto r = testing::ok_reply(message);
      r.body.append(extra, 'x');
      return r;
    });
    auto reply = call(world.network(), plain_call());
    if (extra == 0) {
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(reply->payload.size(), kMessageLimit);
    } else {
      EXPECT_EQ(reply.error(), "history_response_invalid");
    }
  }
}

TEST(GrpcCall, DeadlineAfterHandshake) {
  GameWorld world([](const H2Request&) {
    H2Response r;
    r.hang = true;
    return r;
  });
  auto network = world.network();
  network.deadline_grace = std::chrono::milliseconds(50);
  auto description = plain_call();
  description.timeout = std::chrono::milliseconds(100);
  auto reply = call(network, description);
  EXPECT_EQ(reply.error(), "history_network_error");
  ASSERT_EQ(world.server.requests().size(), 1u);
  EXPECT_EQ(world.server.requests()[0].header("grpc-timeout"), "100m");
}

TEST(GrpcCall, ServerWithoutHttp2) {
  velmora::testing::TestCa ca;
  velmora::testing::TlsServer http1(ca.issue({"jp.game.test"}), velmora::testing::TlsServer::scripted(
                                                                     "HTTP/1.1 400 Bad Request\r\n\r\n"));
  GameWorld world([](const H2Request&) { return testing::ok_reply(""); });
  auto network = world.network();
  network.tls = net::make_tls_config({ca.certificate_pem()}, {"h2"});
  world.loopback->map("10.0.0.1", 443, http1.endpoint());
  auto reply = call(network, plain_call());
  EXPECT_EQ(reply.error(), "history_network_error");
  ASSERT_TRUE(http1.wait_for(1));
  // The preface went out although the server chose no protocol.
  EXPECT_TRUE(http1.connections().at(0).request.starts_with("PRI * HTTP/2.0\r\n\r\n"));
}

}  // namespace
}  // namespace velmora::game
