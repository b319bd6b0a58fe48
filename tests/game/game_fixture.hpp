#pragma once
// The loopback world of the game-client tests: a test root, one gRPC server answering for
// all four regional hosts, and a network whose resolver, DNS over HTTPS and dialer lead only
// there.
#include <atomic>
#include <memory>

#include "core/src/game/game_network.hpp"
#include "tests/game/grpc_test_server.hpp"
#include "tests/support/test_certs.hpp"

namespace velmora::game::testing {

inline const std::array<std::string, 4> kHosts = {"jp.game.test", "tw.game.test", "en.game.test", "kr.game.test"};

struct GameWorld {
  velmora::testing::TestCa ca;
  GrpcTestServer server;
  std::shared_ptr<velmora::testing::LoopbackDialer> loopback = std::make_shared<velmora::testing::LoopbackDialer>();
  std::vector<net::tcp::endpoint> system_answer = {{boost::asio::ip::make_address("10.0.0.1"), 443}};
  std::vector<net::tcp::endpoint> doh_answer;
  std::shared_ptr<std::atomic<int>> doh_asked = std::make_shared<std::atomic<int>>(0);

  explicit GameWorld(GrpcTestServer::Handler handler, std::vector<std::string> alpn = {"h2"})
      : server(ca.issue({kHosts.begin(), kHosts.end()}), std::move(handler), std::move(alpn)) {
    loopback->map("10.0.0.1", 443, server.endpoint());
  }

  /// A network with millisecond limits where they matter to a test.
  GameNetwork network(std::set<std::string> hanging = {}) {
    GameNetwork n;
    n.endpoints = kHosts;
    n.tls = net::make_tls_config({ca.certificate_pem()}, {"h2"});
    n.dialer = std::make_shared<HangingDialer>(loopback, std::move(hanging));
    n.resolve = [answer = &system_answer](std::string) -> Task<std::vector<net::tcp::endpoint>> { co_return *answer; };
    n.doh = [answer = &doh_answer, asked = doh_asked](std::string) -> Task<std::vector<net::tcp::endpoint>> {
      ++*asked;
      co_return *answer;
    };
    n.address_limit = std::chrono::milliseconds(200);
    return complete_game_network(std::move(n));
  }
};

}  // namespace velmora::game::testing
