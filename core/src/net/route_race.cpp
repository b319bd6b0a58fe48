// The race of the direct route: a few connect workers report through a bounded channel and
// the first connected stream wins.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/timeout.hpp"
#include "core/src/net/connect_proxy.hpp"
#include "core/src/net/direct_route.hpp"

namespace velmora::net {
namespace {

// Workers run on any runtime thread, hence the thread-safe channel. Capacity 4 with at most
// three workers: a send never waits. An outcome is the connect error (time-out included)
// or the connected stream.
using RaceChannel =
    asio::experimental::concurrent_channel<void(boost::system::error_code, std::optional<tcp::socket>)>;

Task<void> route_connect_worker(std::shared_ptr<RaceChannel> channel, std::size_t index, std::uint16_t port,
                                asio::ip::address address, RouteState route) {
  const RouteSettings& settings = route.settings();
  if (index > 0) co_await settings.clock->sleep(settings.worker_spacing * static_cast<int>(index));
  auto connected =
      co_await with_timeout(settings.dialer->connect(address.to_string(), port), settings.worker_connect_limit, *settings.clock);
  boost::system::error_code error = asio::error::timed_out;
  std::optional<tcp::socket> stream;
  if (connected && *connected) {
    error = {};
    stream.emplace(std::move(**connected));
  } else if (connected) {
    error = connected->error();
  }
  // Fails once the race is decided: the outcome (and any connection in it) is dropped here.
  channel->try_send(error, std::move(stream));
}

}  // namespace

Task<Result<tcp::socket>> race_direct_route(const RouteState& route, std::string host, std::uint16_t port) {
  auto executor = co_await asio::this_coro::executor;
  auto snapshot = route.snapshot();
  if (snapshot.stale) spawn_on(executor, select_direct_route(route));

  auto channel = std::make_shared<RaceChannel>(executor, 4);
  std::size_t workers = std::min<std::size_t>(3, snapshot.addresses.size());
  for (std::size_t i = 0; i < workers; ++i) {
    // A worker that ends abnormally has sent nothing: its end still counts as one outcome,
    // so the race never waits for a sender that is gone.
    asio::co_spawn(executor, route_connect_worker(channel, i, port, snapshot.addresses[i], route),
                   [channel](std::exception_ptr error) {
                     if (error) channel->try_send(asio::error::operation_aborted, std::nullopt);
                   });
  }
  for (std::size_t received = 0; received < workers; ++received) {
    auto [error, outcome] = co_await channel->async_receive(asio::as_tuple(asio::use_awaitable));
    if (error || !outcome) continue;
    channel->close();
    co_return std::move(*outcome);
  }

  if (!route.snapshot().stale) spawn_on(executor, select_direct_route(route));
  auto plain = co_await route.settings().dialer->connect(std::move(host), port);
  if (!plain) co_return fail(plain.error().message());
  co_return std::move(*plain);
}

}  // namespace velmora::net
