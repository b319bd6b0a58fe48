#include "core/src/net/direct_route.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <algorithm>

#include "base/timeout.hpp"

namespace velmora::net {
namespace {

std::vector<std::string> http11_alpn() { return {"http/1.1"}; }

// Capacity for every probe of a selection, so a finished probe never waits to report.
using ProbeChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, std::size_t,
                                                                 std::optional<ProbeResult>)>;

// Steps of the probe that run under its time limit; the time after the read on success.
Task<std::optional<Clock::time_point>> probe_exchange(const RouteSettings& settings, asio::ip::address address) {
  auto socket = co_await settings.dialer->connect(address.to_string(), 443);
  if (!socket) co_return std::nullopt;
  const std::string& site = settings.product_hosts[0];
  auto stream = co_await tls_connect(std::move(*socket), *settings.tls, site, http11_alpn());
  if (!stream) co_return std::nullopt;
  std::string request = "GET /robots.txt HTTP/1.1\r\nHost: " + site + "\r\nConnection: close\r\n\r\n";
  auto [write_error, written] =
      co_await asio::async_write(*stream, asio::buffer(request), asio::as_tuple(asio::use_awaitable));
  (void)written;
  if (write_error) co_return std::nullopt;
  std::string reply(16, '\0');
  auto [read_error, n] = co_await stream->async_read_some(asio::buffer(reply), asio::as_tuple(asio::use_awaitable));
  auto read_at = settings.clock->now();
  if (read_error) co_return std::nullopt;
  if (n < 12 || std::string_view(reply).substr(0, 12) != "HTTP/1.1 200") co_return std::nullopt;
  co_return read_at;
}

}  // namespace

bool probe_ranks_before(const ProbeResult& a, const ProbeResult& b) noexcept {
  if (a.elapsed != b.elapsed) return a.elapsed < b.elapsed;
  if (a.address.is_v4() != b.address.is_v4()) return a.address.is_v4();
  if (a.address.is_v4()) return a.address.to_v4().to_uint() < b.address.to_v4().to_uint();
  return a.address.to_v6().to_bytes() < b.address.to_v6().to_bytes();
}

void add_candidates(std::vector<asio::ip::address>& candidates, const std::vector<tcp::endpoint>& answer) {
  for (const auto& endpoint : answer) {
    auto address = endpoint.address();
    if (std::find(candidates.begin(), candidates.end(), address) == candidates.end()) candidates.push_back(address);
  }
}

Task<std::optional<ProbeResult>> probe_address(const RouteSettings& settings, asio::ip::address address) {
  auto start = settings.clock->now();
  auto outcome = co_await with_timeout(probe_exchange(settings, address), settings.probe_limit, *settings.clock);
  // The connection belongs to the exchange's frame and is closed when it ends.
  if (!outcome || !*outcome) co_return std::nullopt;
  co_return ProbeResult{**outcome - start, address};
}

Task<void> select_direct_route(RouteState route) {
  auto permit = co_await route.refresh_lock().acquire();
  const RouteSettings& settings = route.settings();
  std::vector<asio::ip::address> candidates = settings.candidates;
  for (const auto& host : settings.product_hosts) {
    add_candidates(candidates, co_await settings.lookup(host));
  }

  // Every probe starts now; their outcomes arrive in any order and are put back in candidate
  // order. (Boost 1.81's ranged parallel group reads freed memory when its operations finish
  // early, hence a channel.)
  auto executor = co_await asio::this_coro::executor;
  auto outcomes = std::make_shared<ProbeChannel>(executor, candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    asio::co_spawn(executor, probe_address(settings, candidates[i]),
                   [outcomes, i](std::exception_ptr error, std::optional<ProbeResult> result) {
                     // A probe that ended abnormally counts as failed.
                     outcomes->try_send(boost::system::error_code(), i, error ? std::nullopt : std::move(result));
                   });
  }
  std::vector<std::optional<ProbeResult>> results(candidates.size());
  for (std::size_t received = 0; received < candidates.size(); ++received) {
    auto [error, index, result] = co_await outcomes->async_receive(asio::as_tuple(asio::use_awaitable));
    if (!error) results[index] = std::move(result);
  }
  std::vector<ProbeResult> passed;
  for (auto& result : results) {
    if (result) passed.push_back(*result);
  }
  std::sort(passed.begin(), passed.end(), probe_ranks_before);
  std::vector<asio::ip::address> addresses;
  addresses.reserve(passed.size());
  for (const auto& result : passed) addresses.push_back(result.address);
  route.store_selection(std::move(addresses));
}

Task<void> set_route_mode(RouteState route, bool direct, PreferenceWriter store_preference) {
  route.set_enabled(direct);
  if (direct) spawn_on(co_await asio::this_coro::executor, select_direct_route(route));
  if (store_preference) store_preference("route", Json(direct ? "direct" : "native"));
}

}  // namespace velmora::net
