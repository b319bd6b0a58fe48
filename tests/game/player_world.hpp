#pragma once
// A game server that answers every session call with one settable reply, and saved accounts
// with session values, for the tests of the operations built on the session call.
#include <mutex>
#include <optional>

#include "base/json.hpp"
#include "core/src/saves/game_account.hpp"
#include "tests/game/game_fixture.hpp"

namespace velmora::game::testing {

struct PlayerWorld {
  struct Answer {
    std::mutex mutex;
    H2Response reply = status_reply("12");
  };
  std::shared_ptr<Answer> answer = std::make_shared<Answer>();
  GameWorld world{[a = answer](const H2Request&) {
    std::lock_guard lock(a->mutex);
    return a->reply;
  }};
  GameNetwork network = known_versions(world.network());

  void reply(H2Response response) {
    std::lock_guard lock(answer->mutex);
    answer->reply = std::move(response);
  }
  void reply_message(const std::string& message) { reply(ok_reply(message)); }
  [[nodiscard]] std::size_t calls() const { return world.server.requests().size(); }

 private:
  // Every server's version known, so each operation makes exactly its own call.
  static GameNetwork known_versions(GameNetwork network) {
    for (GameServer server : {GameServer::jp, GameServer::tw, GameServer::en, GameServer::kr}) {
      network.versions->store(server, "1.0.0");
    }
    return network;
  }
};

/// A jp account "50000000001" with session values and, when given, a cache document holding
/// `cache` (a JSON object text).
inline GameAccount session_account(std::optional<std::string> cache = std::nullopt,
                                   std::string profile = "50000000001") {
  GameAccount account;
  account.profileId = std::move(profile);
  account.name = "Player";
  auto persist = parse_json(R"({"_certification":{"_playerId":"50000000001","_authorizationKey":"key"}})");
  document_map_insert(account.documents, DocumentKind::persist, {persist->as_object(), std::nullopt});
  if (cache) document_map_insert(account.documents, DocumentKind::cache, {parse_json(*cache)->as_object(), std::nullopt});
  return account;
}

}  // namespace velmora::game::testing
