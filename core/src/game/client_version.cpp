#include "core/src/game/client_version.hpp"

#include "base/text.hpp"

namespace velmora::game {
namespace {

std::string discovery_method(GameServer server) {
  return server == GameServer::jp ? "app.announcement.AnnouncementService/GetList"
                                  : "app.masterdata.MasterdataService/Version";
}

}  // namespace

HeaderList grpc_metadata(GameServer server, std::string_view version) {
  HeaderList metadata;
  if (server == GameServer::jp) metadata.emplace_back("x-platform", "Android");
  metadata.emplace_back("x-client-version", std::string(version));
  return metadata;
}

bool is_valid_client_version(std::string_view text) noexcept {
  if (text.size() > 32) return false;
  std::size_t parts = 0;
  for (;;) {
    auto dot = text.find('.');
    if (!is_ascii_digits(text.substr(0, dot))) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts >= 2 && parts <= 5;
}

Task<Result<std::string>> discover_client_version(const GameNetwork& network, GameServer server,
                                                  std::optional<net::ProxyAddress> proxy) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool last = attempt == 1;
    // Named first: GCC 12 destroys temporaries of a co_await expression twice.
    GameCall call{server, discovery_method(server), grpc_metadata(server, "0.0.0"), network.discovery_timeout, proxy};
    auto reply = co_await game_call(network, std::move(call));
    if (!reply) {
      if (last) co_return fail(reply.error());
      continue;
    }
    if (reply->status == 7u || reply->status == 16u) co_return fail("history_service_unavailable");
    if (reply->message == "authentication failed") co_return fail("history_service_unavailable");
    // A valid recommendation counts whatever the status says.
    if (auto it = reply->headers.find("x-client-recommended-version");
        it != reply->headers.end() && is_valid_client_version(it->second)) {
      network.versions->store(server, it->second);
      co_return it->second;
    }
    if (!reply->status) co_return fail("history_version_unavailable");
    if (*reply->status == 14) {
      if (last) co_return fail("history_network_error");
      continue;
    }
    if (*reply->status == 1 || *reply->status == 4) co_return fail("history_network_error");
    if (*reply->status == 15) co_return fail("history_response_invalid");
    co_return fail("history_version_unavailable");
  }
  co_return fail("history_network_error");  // not reached: the second attempt always decides
}

}  // namespace velmora::game
