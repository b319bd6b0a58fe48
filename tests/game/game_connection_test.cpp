#include "core/src/game/game_connection.hpp"

#include <gtest/gtest.h>

#include "core/src/game/grpc_call.hpp"
#include "tests/game/game_fixture.hpp"
#include "tests/support/run_task.hpp"

namespace velmora::game {
namespace {

using testing::GameWorld;
namespace ip = boost::asio::ip;

net::tcp::endpoint at(const char* address) { return {ip::make_address(address), 443}; }

Result<GrpcReply> call_jp(const GameNetwork& network, std::optional<net::ProxyAddress> proxy = {}) {
  return velmora::testing::run_task(
      game_call(network, GameCall{GameServer::jp, "m/M", {}, std::chrono::seconds(25), std::move(proxy)}));
}

TEST(GameConnection, ProxyReplyTable) {
  const std::string long_ok = [] {
    std::string head = "HTTP/1.1 200 OK\r\nX-Pad: ";
    head.append(8'192 - head.size() - 4, 'p');
    return head + "\r\n\r\n";
  }();
  struct Row {
    const char* label;
    std::string reply;
    bool ok;
  } rows[] = {
      {"200 with reason", "HTTP/1.1 200 Connection established\r\n\r\n", true},
      {"204", "HTTP/1.1 204 No Content\r\n\r\n", true},
      {"407", "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", false},
      {"one word", "HTTP/1.1\r\n\r\n", false},
      {"8,192 bytes", long_ok, true},
      {"8,193 bytes without an end", std::string(8'193, 'a'), false},
  };
  for (const auto& row : rows) {
    GameWorld world([](const testing::H2Request&) { return testing::ok_reply("p"); });
    testing::FakeConnectProxy proxy(row.reply, world.server.endpoint());
    world.loopback->map("proxy.test", 3128, proxy.endpoint());
    auto reply = call_jp(world.network(), net::ProxyAddress{"proxy.test", 3128});
    EXPECT_EQ(reply.has_value(), row.ok) << row.label;
    if (!row.ok) {
      EXPECT_EQ(reply.error(), "history_network_error") << row.label;
    }
    ASSERT_EQ(proxy.heads().size(), 1u) << row.label;
    // No credentials, the game host in both places, never resolved locally.
    EXPECT_EQ(proxy.heads()[0], "CONNECT jp.game.test:443 HTTP/1.1\r\nHost: jp.game.test:443\r\n\r\n") << row.label;
    EXPECT_EQ(*world.doh_asked, 0) << row.label;
    if (row.ok) {
      EXPECT_EQ(world.server.requests().size(), 1u) << row.label;
    }
  }
}

TEST(GameConnection, UnreachableProxyNeverAsksDoh) {
  GameWorld world([](const testing::H2Request&) { return testing::ok_reply(""); });
  auto reply = call_jp(world.network(), net::ProxyAddress{"nowhere.test", 3128});
  EXPECT_EQ(reply.error(), "history_network_error");
  EXPECT_EQ(*world.doh_asked, 0);
}

TEST(GameConnection, AddressOrderTable) {
  using Attempts = std::vector<std::pair<std::string, std::uint16_t>>;
  struct Row {
    const char* label;
    std::vector<net::tcp::endpoint> system;
    std::vector<net::tcp::endpoint> doh;
    Attempts attempts;
    int doh_asked;
  } rows[] = {
      {"IPv4 first, IPv6 in resolver order", {at("::2"), at("10.0.0.9"), at("::3")}, {},
       {{"10.0.0.9", 443}, {"::2", 443}, {"::3", 443}}, 1},
      {"DNS over HTTPS adds nothing new", {at("10.0.0.7"), at("10.0.0.8")}, {at("10.0.0.8"), at("10.0.0.7")},
       {{"10.0.0.7", 443}, {"10.0.0.8", 443}}, 1},
      {"resolver fails, two answers in order", {}, {at("10.0.0.6"), at("10.0.0.5")},
       {{"10.0.0.6", 443}, {"10.0.0.5", 443}}, 1},
  };
  for (const auto& row : rows) {
    GameWorld world([](const testing::H2Request&) { return testing::ok_reply(""); });
    world.loopback->unmap("10.0.0.1", 443);
    world.system_answer = row.system;
    world.doh_answer = row.doh;
    auto reply = call_jp(world.network());
    EXPECT_EQ(reply.error(), "history_network_error") << row.label;
    EXPECT_EQ(world.loopback->attempts(), row.attempts) << row.label;
    EXPECT_EQ(*world.doh_asked, row.doh_asked) << row.label;
  }
}

TEST(GameConnection, SilentAddressGivesWayAndDohAnswerConnects) {
  GameWorld world([](const testing::H2Request&) { return testing::ok_reply("ok"); });
  world.system_answer = {at("10.0.0.2")};
  world.doh_answer = {at("10.0.0.2"), at("10.0.0.1")};
  auto reply = call_jp(world.network({"10.0.0.2"}));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->payload, "ok");
  EXPECT_EQ(world.loopback->attempts(), (std::vector<std::pair<std::string, std::uint16_t>>{{"10.0.0.1", 443}}));
}

TEST(GameConnection, ConnectPhaseLimit) {
  GameWorld world([](const testing::H2Request&) { return testing::ok_reply(""); });
  world.system_answer = {at("10.0.0.2"), at("10.0.0.3")};
  auto network = world.network({"10.0.0.2", "10.0.0.3"});
  network.connect_phase_limit = std::chrono::milliseconds(300);  // less than two silent addresses take
  EXPECT_EQ(call_jp(network).error(), "history_network_error");
  EXPECT_EQ(*world.doh_asked, 0);
}

TEST(GameConnection, UntrustedCertificate) {
  GameWorld world([](const testing::H2Request&) { return testing::ok_reply(""); });
  auto network = world.network();
  velmora::testing::TestCa other;
  network.tls = net::make_tls_config({other.certificate_pem()}, {"h2"});
  EXPECT_EQ(call_jp(network).error(), "history_network_error");
}

}  // namespace
}  // namespace velmora::game
