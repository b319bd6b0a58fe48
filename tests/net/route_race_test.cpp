// The race of the direct route in simulated time: when each worker dials, when it gives up,
// when the plain connection takes over, and when a background selection is started.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <mutex>

#include "core/src/net/connect_proxy.hpp"
#include "tests/net/tcp_fixture.hpp"
#include "tests/support/loopback_dialer.hpp"
#include "tests/support/run_task.hpp"
#include "tests/support/run_until.hpp"

namespace velmora::net {
namespace {

using namespace std::chrono_literals;
namespace ip = boost::asio::ip;

constexpr const char* kSite = "site.velmora.test";

// Records every dial with the clock's time. Hosts in `hanging` never connect (until the
// caller's time limit cancels the attempt); the others go to the loopback dialer.
class ClockedDialer final : public Dialer {
 public:
  ClockedDialer(ManualClock& clock, std::vector<std::string> hanging) : clock_(clock), hanging_(std::move(hanging)) {}

  Task<ConnectResult> connect(std::string host, std::uint16_t port) const override {
    {
      std::lock_guard lock(mutex_);
      attempts_.push_back({host, clock_.now() - start_});
    }
    if (std::find(hanging_.begin(), hanging_.end(), host) != hanging_.end()) {
      co_await clock_.sleep(24h);
      co_return std::unexpected(boost::system::error_code(asio::error::timed_out));
    }
    co_return co_await loopback.connect(std::move(host), port);
  }

  struct Attempt {
    std::string host;
    Clock::duration at;
    friend bool operator==(const Attempt&, const Attempt&) = default;
  };
  std::vector<Attempt> attempts() const {
    std::lock_guard lock(mutex_);
    return attempts_;
  }

  testing::LoopbackDialer loopback;

 private:
  ManualClock& clock_;
  Clock::time_point start_ = clock_.now();
  std::vector<std::string> hanging_;
  mutable std::mutex mutex_;
  mutable std::vector<Attempt> attempts_;
};

using testing::eventually;

class RouteRaceTest : public ::testing::Test {
 protected:
  RouteState route(std::vector<std::string> hanging) {
    dialer_ = std::make_shared<ClockedDialer>(clock_, std::move(hanging));
    dialer_->loopback.map(kSite, 443, fallback_.endpoint());
    RouteSettings s;
    s.product_hosts = {kSite, "www.velmora.test"};
    s.candidates = {};
    s.clock = &clock_;
    s.dialer = dialer_;
    s.tls = make_tls_config({}, {});
    s.lookup = [this](std::string) -> Task<std::vector<tcp::endpoint>> {
      lookups_.fetch_add(1);
      co_return std::vector<tcp::endpoint>{};
    };
    return RouteState(std::move(s), std::nullopt);
  }

  ManualClock clock_;
  BlockingTcpServer fallback_{BlockingTcpServer::echo};
  std::shared_ptr<ClockedDialer> dialer_;
  std::atomic<int> lookups_{0};
};

TEST_F(RouteRaceTest, WorkersStart150msApartAndThePlainConnectionFollowsTheirTimeOuts) {
  auto state = route({"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"});
  // Four selected addresses: only the first three are raced.
  state.store_selection({ip::make_address("127.0.0.2"), ip::make_address("127.0.0.3"), ip::make_address("127.0.0.4"),
                         ip::make_address("127.0.0.5")});
  std::optional<bool> outcome;  // whether the race gave a stream (the stream itself dies with the loop)
  testing::run_task([&]() -> Task<void> {
    auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(
        executor, [&]() -> Task<void> { outcome = (co_await race_direct_route(state, kSite, 443)).has_value(); }, asio::detached);
    auto attempts = [&](std::size_t n) { return [&, n] { return dialer_->attempts().size() == n; }; };
    EXPECT_TRUE(co_await eventually(attempts(1)));
    clock_.advance(149ms);
    EXPECT_EQ(dialer_->attempts().size(), 1u);
    clock_.advance(1ms);
    EXPECT_TRUE(co_await eventually(attempts(2)));
    clock_.advance(150ms);
    EXPECT_TRUE(co_await eventually(attempts(3)));
    // The first two time out at 4 s and 4.15 s; the plain connection waits for the third.
    clock_.advance(3850ms);
    // Left: the third worker's time limit and its hanging attempt.
    EXPECT_TRUE(co_await eventually([&] { return clock_.sleepers() == 2; }));
    EXPECT_FALSE(outcome.has_value());
    clock_.advance(150ms);
    EXPECT_TRUE(co_await eventually([&] { return outcome.has_value(); }));
    // The selection was fresh and did not help: one background selection.
    EXPECT_TRUE(co_await eventually([&] { return lookups_ == 2 && !state.refresh_lock().is_held(); }));
  }());
  EXPECT_EQ(outcome, true);
  using Attempt = ClockedDialer::Attempt;
  EXPECT_EQ(dialer_->attempts(), (std::vector<Attempt>{{"127.0.0.2", 0ms}, {"127.0.0.3", 150ms}, {"127.0.0.4", 300ms},
                                                       {kSite, 4300ms}}));
}

TEST_F(RouteRaceTest, SelectionsStartedByTheRace) {
  struct Row {
    const char* label;
    std::optional<Clock::duration> stored_ago;  // none: nothing stored
    int lookups;                                // two per selection started
  };
  const Row rows[] = {
      {"stale, never selected: one selection before the plain connection", std::nullopt, 2},
      {"fresh and empty: one selection after no worker started", 0s, 2},
      {"empty at exactly 600 s is fresh", 600s, 2},
  };
  for (const auto& row : rows) {
    lookups_ = 0;
    auto state = route({});
    if (row.stored_ago) {
      state.store_selection({});
      clock_.advance(*row.stored_ago);
    }
    bool connected = false;
    testing::run_task([&]() -> Task<void> {
      connected = (co_await race_direct_route(state, kSite, 443)).has_value();
      EXPECT_TRUE(co_await eventually([&] { return lookups_ == row.lookups && !state.refresh_lock().is_held(); }));
    }(), 1);  // one thread: a selection started before the race cannot end before its last look
    EXPECT_TRUE(connected) << row.label;
    const Clock::duration dialed_at = row.stored_ago.value_or(0s);
    EXPECT_EQ(dialer_->attempts(), (std::vector<ClockedDialer::Attempt>{{kSite, dialed_at}})) << row.label;
    EXPECT_FALSE(route_snapshot(state).stale) << row.label;
    EXPECT_EQ(lookups_, row.lookups) << row.label;
  }
}

}  // namespace
}  // namespace velmora::net
