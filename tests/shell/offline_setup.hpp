#pragma once
// Setup options that keep a test application off the internet: the route code gets no
// candidate addresses and no resolver answers, the self-update service has nothing to fetch
// from, and the download worker gets no client (its jobs fail with kNoOfflineClient).
#include <memory>
#include <vector>

#include "app/src/bridge/update_check.hpp"
#include "app/src/shell/setup.hpp"

namespace velmora::shell::testing {

inline constexpr std::string_view kNoOfflineClient = "no offline client in tests";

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
  setup.offline_client = []() -> Result<offline::HttpClient> { return fail(std::string(kNoOfflineClient)); };
}

}  // namespace velmora::shell::testing
