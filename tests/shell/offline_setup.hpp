#pragma once
// Setup options that keep a test application off the internet: the route code gets no
// candidate addresses and no resolver answers, and the self-update service has nothing to
// fetch from.
#include <memory>
#include <vector>

#include "app/src/bridge/update_check.hpp"
#include "app/src/shell/setup.hpp"

namespace velmora::shell::testing {

inline void keep_off_the_internet(SetupOptions& setup) {
  net::RouteSettings route;
  route.candidates.clear();
  route.lookup = [](std::string) -> Task<std::vector<net::tcp::endpoint>> {
    co_return std::vector<net::tcp::endpoint>{};
  };
  setup.route_settings = std::move(route);
  setup.make_update_service = [](const framework::App&) {
    return std::make_shared<bridge::UpdateService>(bridge::UpdateServiceOptions{});
  };
}

}  // namespace velmora::shell::testing
