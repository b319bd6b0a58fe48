#include "app/src/bridge/account_lookup.hpp"

#include "app/src/bridge/bridge_args.hpp"
#include "app/src/bridge/bridge_env.hpp"

namespace velmora::bridge {

Task<Result<GameAccount>> account_of(const BridgeCall& call) {
  auto key = require_str(call.args, "key");
  if (!key) co_return fail(key.error());
  auto store = call.env->accounts;
  auto job = [store, key = std::move(*key)] { return store->find(key); };
  auto found = co_await run_blocking(std::move(job));
  if (!found) co_return fail(found.error());
  if (!*found) co_return fail("save_not_found");
  co_return std::move(**found);
}

}  // namespace velmora::bridge
