#include "core/src/net/route_state.hpp"

#include "core/src/net/doh.hpp"

namespace velmora::net {

std::vector<asio::ip::address> built_in_candidates() {
  static const char* const kAddresses[] = {
      "104.16.132.229", "104.17.64.4", "104.18.32.47",  "104.19.236.172", "104.21.17.205", "104.24.0.1",
      "172.64.80.1",    "172.66.40.1", "172.67.178.75", "162.159.36.1",   "188.114.96.3",  "141.101.90.1",
  };
  std::vector<asio::ip::address> out;
  for (const char* text : kAddresses) out.push_back(asio::ip::make_address(text));
  return out;
}

RouteState::RouteState(RouteSettings settings, std::optional<ProxyAddress> upstream_proxy)
    : shared_(std::make_shared<Shared>()), upstream_proxy_(std::move(upstream_proxy)) {
  if (settings.clock == nullptr) settings.clock = &system_clock();
  if (!settings.dialer) settings.dialer = system_dialer();
  if (!settings.tls) settings.tls = https_tls_config();
  if (!settings.lookup) settings.lookup = [](std::string host) { return doh_resolve(std::move(host)); };
  settings_ = std::make_shared<const RouteSettings>(std::move(settings));
}

RouteSnapshot RouteState::snapshot() const {
  auto now = settings_->clock->now();
  std::lock_guard lock(shared_->mutex);
  const auto& selection = shared_->selection;
  bool stale = !selection.selected_at || now - *selection.selected_at > settings_->stale_after;
  return RouteSnapshot{selection.addresses, stale};
}

void RouteState::store_selection(std::vector<asio::ip::address> addresses) const {
  auto now = settings_->clock->now();
  std::lock_guard lock(shared_->mutex);
  shared_->selection = RouteSelection{std::move(addresses), now};
}

RouteSelection RouteState::selection() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->selection;
}

}  // namespace velmora::net
