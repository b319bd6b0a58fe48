#include "core/src/game/session_call.hpp"

namespace velmora::game {

Task<Result<SessionReply>> session_call(const GameNetwork& network, GameServer server, PlayerCredentials credentials,
                                        std::optional<net::ProxyAddress> proxy, std::string method) {
  auto version = network.versions->find(server);
  if (!version) {
    auto discovered = co_await discover_client_version(network, server, proxy);
    if (!discovered) co_return fail(discovered.error());
    version = std::move(*discovered);
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    HeaderList metadata = grpc_metadata(server, *version);
    metadata.emplace_back("x-player-id", credentials.playerId);
    metadata.emplace_back("x-player-credential", credentials.authorizationKey);
    if (credentials.deviceId) metadata.emplace_back("x-device-id", *credentials.deviceId);
    // Named first: GCC 12 destroys temporaries of a co_await expression twice.
    GameCall call{server, method, std::move(metadata), network.session_timeout, proxy};
    auto reply = co_await game_call(network, std::move(call));
    if (!reply) co_return fail(reply.error());
    if (reply->status == 0u) co_return SessionReply{std::move(reply->payload), *version};
    // Before the status rules: an update request wins whatever status came with it.
    if (attempt == 0 && reply->message == "client update required") {
      network.versions->remove(server);
      auto discovered = co_await discover_client_version(network, server, proxy);
      if (!discovered) co_return fail(discovered.error());
      version = std::move(*discovered);
      continue;
    }
    if (reply->status == 16u || reply->message == "authentication failed") co_return fail("history_session_expired");
    if (!reply->status) co_return fail("history_network_error");
    if (*reply->status == 15) co_return fail("history_response_invalid");
    if (*reply->status == 7) co_return fail("history_service_unavailable");
    co_return fail("history_network_error");
  }
  co_return fail("history_network_error");  // not reached: the second attempt always decides
}

}  // namespace velmora::game
