#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <set>

#include "app/src/offline/offline_http_client.hpp"
#include "tests/support/nginx_server.hpp"
#include "tests/support/run_task.hpp"

namespace velmora::offline {
namespace {

// A job runs its downloads six at a time through one client. Once the first six requests
// have opened their connections, the later ones must find them idle in the client's
// connection cache instead of paying for a new TCP and TLS handshake each.
TEST(OfflineHttpConnections, SixDownloadsAtATimeKeepReusingSixConnections) {
  velmora::testing::TestCa ca;
  velmora::testing::NginxServer nginx(ca, {"site-a.test"});
  nginx.put("f.bin", std::string(64 << 10, 'x'));
  OfflineHttpOptions options;
  options.roots_pem = {ca.certificate_pem()};
  options.connect_to = {"site-a.test:443:127.0.0.1:" + std::to_string(nginx.port())};
  const HttpClient client = offline_http_client(options).value();

  constexpr int kWaves = 5;
  constexpr int kInFlight = 6;
  auto waves = [&]() -> Task<int> {
    auto executor = co_await asio::this_coro::executor;
    std::atomic<int> failed{0};
    for (int wave = 0; wave < kWaves; ++wave) {
      std::atomic<int> running{kInFlight};
      auto one = [&]() -> Task<void> {
        // Named first: GCC 12 frees temporaries of a co_await expression twice.
        OfflineHttpClient::Request request{"https://site-a.test/f.bin", {}, nullptr};
        auto got = co_await client->get(std::move(request), {}, {});
        if (!got) ++failed;
        --running;
      };
      for (int i = 0; i < kInFlight; ++i) asio::co_spawn(executor, one(), asio::detached);
      asio::steady_timer timer(executor);
      while (running.load() > 0) {
        timer.expires_after(std::chrono::milliseconds(1));
        co_await timer.async_wait(asio::use_awaitable);
      }
    }
    co_return failed.load();
  };
  ASSERT_EQ(velmora::testing::run_task(waves()), 0);

  const auto logged = nginx.wait_for_requests(kWaves * kInFlight);
  ASSERT_EQ(logged.size(), static_cast<std::size_t>(kWaves * kInFlight));
  std::set<std::uint64_t> connections;
  for (const auto& request : logged) connections.insert(request.connection);
  EXPECT_LE(connections.size(), static_cast<std::size_t>(kInFlight));
}

}  // namespace
}  // namespace velmora::offline
