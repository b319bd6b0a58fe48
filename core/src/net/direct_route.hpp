#pragma once
// The direct route: when it is on, the local proxy reaches the product site through
// addresses found answering for it, instead of those of the system resolver. This file holds
// the switch, the background selection that probes and ranks candidate addresses, and the
// probe of one address. TLS stays end to end; the route only changes where TCP goes.
#include <boost/asio/ip/address.hpp>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "core/src/net/route_state.hpp"

namespace velmora::net {

/// Stores one preference (key, JSON value); its outcome is not examined.
using PreferenceWriter = std::function<void(std::string_view key, const Json& value)>;

/// Turns the direct route on or off. Stores the switch first; when `direct`, starts a new
/// selection as a detached task on the calling coroutine's executor (every call with true
/// does, also when one is running or the last one is fresh); then stores the preference
/// "route" as "direct" or "native". Switching off keeps the stored addresses.
Task<void> set_route_mode(RouteState route, bool direct, PreferenceWriter store_preference);

/// One full selection: waits for the refresh lock (in arrival order), gathers the candidates
/// (the built-in ones, then the lookup answers of product host 1 and 2, repeats dropped),
/// probes them all at once, ranks those that passed and stores them (an empty list too) with
/// the current time. Reports nothing; meant to run detached.
Task<void> select_direct_route(RouteState route);

struct ProbeResult {
  Clock::duration elapsed;
  asio::ip::address address;
  friend bool operator==(const ProbeResult&, const ProbeResult&) = default;
};

/// Probes `address` on port 443: TLS to product host 1 with ALPN "http/1.1", the robots.txt
/// request, one read of at most 16 bytes that must begin with "HTTP/1.1 200". The whole
/// exchange is limited to `probe_limit`. The elapsed time, or none when the probe failed.
/// `settings` must outlive the coroutine.
Task<std::optional<ProbeResult>> probe_address(const RouteSettings& settings, asio::ip::address address);

/// Ranking order: faster first; equal times by address, every IPv4 before every IPv6, IPv4
/// by numeric value, IPv6 by its groups in order.
bool probe_ranks_before(const ProbeResult& a, const ProbeResult& b) noexcept;

/// `candidates` followed by the addresses of `answer` not yet among them (ports ignored).
void add_candidates(std::vector<asio::ip::address>& candidates, const std::vector<tcp::endpoint>& answer);

}  // namespace velmora::net
