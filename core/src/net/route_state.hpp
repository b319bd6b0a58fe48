#pragma once
// The route state shared by the direct route selection and the local CONNECT proxy: the
// upstream proxy read at start-up, the switch of the direct route, the last selection of
// working addresses and the lock that keeps selections one at a time.
//
// `RouteState` is a small value: copies share the switch, the selection and the lock, and
// each holds its own copy of the upstream proxy and a share of the settings.
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "base/clock.hpp"
#include "base/semaphore.hpp"
#include "core/src/net/dialer.hpp"
#include "core/src/net/system_proxy.hpp"
#include "core/src/net/tls_config.hpp"

namespace velmora::net {

using AddressLookup = std::function<Task<std::vector<tcp::endpoint>>(std::string host)>;

/// The fixed candidate addresses of the product site, in probing order.
std::vector<asio::ip::address> built_in_candidates();

/// Everything the route code needs from outside, fixed for the life of the program.
/// Production fills `product_hosts` and leaves the rest; tests replace the seams and shrink
/// the time limits.
struct RouteSettings {
  /// The hosts of the two allowed site origins, in origin-table order. Host 1 names the
  /// site in every probe.
  std::array<std::string, 2> product_hosts;
  std::vector<asio::ip::address> candidates = built_in_candidates();
  Clock* clock = nullptr;                      // none: system_clock()
  std::shared_ptr<const Dialer> dialer;        // none: system_dialer()
  TlsConfigPtr tls;                            // none: https_tls_config()
  AddressLookup lookup;                        // none: doh_resolve
  Clock::duration stale_after = std::chrono::seconds(600);
  Clock::duration probe_limit = std::chrono::seconds(4);
  Clock::duration worker_spacing = std::chrono::milliseconds(150);
  Clock::duration worker_connect_limit = std::chrono::seconds(4);
  /// How long a local proxy client may take to send its request head.
  Clock::duration head_limit = std::chrono::seconds(60);
};

struct RouteSelection {
  std::vector<asio::ip::address> addresses;  // fastest first
  std::optional<Clock::time_point> selected_at;
};

struct RouteSnapshot {
  std::vector<asio::ip::address> addresses;
  bool stale = true;
};

class RouteState {
 public:
  /// Route off, empty selection without a time, free lock. Seams left empty in `settings`
  /// get their production values.
  RouteState(RouteSettings settings, std::optional<ProxyAddress> upstream_proxy);

  [[nodiscard]] const std::optional<ProxyAddress>& upstream_proxy() const { return upstream_proxy_; }
  [[nodiscard]] const RouteSettings& settings() const { return *settings_; }

  [[nodiscard]] bool enabled() const { return shared_->enabled.load(std::memory_order_relaxed); }
  void set_enabled(bool on) const { shared_->enabled.store(on, std::memory_order_relaxed); }

  /// A copy of the addresses and whether the selection is stale (no time, or more than
  /// `stale_after` since it; exactly `stale_after` is fresh). Never waits for a selection.
  [[nodiscard]] RouteSnapshot snapshot() const;
  /// Replaces the selection whole, stamped with the current time.
  void store_selection(std::vector<asio::ip::address> addresses) const;
  [[nodiscard]] RouteSelection selection() const;

  /// Held by a running selection from start to end; waiters are served in order.
  [[nodiscard]] AsyncSemaphore& refresh_lock() const { return shared_->refresh_lock; }

 private:
  struct Shared {
    std::atomic<bool> enabled{false};
    mutable std::mutex mutex;  // guards `selection`; never held across a suspension
    RouteSelection selection;
    AsyncSemaphore refresh_lock;
  };
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<const RouteSettings> settings_;
  std::optional<ProxyAddress> upstream_proxy_;
};

/// `route.snapshot()`, by its shared name.
inline RouteSnapshot route_snapshot(const RouteState& route) { return route.snapshot(); }

}  // namespace velmora::net
