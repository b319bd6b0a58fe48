#pragma once
// The saved account a bridge call names by its "key" argument.
#include "app/src/bridge/bridge_call.hpp"
#include "core/src/saves/game_account.hpp"

namespace velmora::bridge {

/// Reads the store on the blocking pool. Errors: "key" (argument missing or empty),
/// "save_not_found", or the store's input/output text.
Task<Result<GameAccount>> account_of(const BridgeCall& call);

}  // namespace velmora::bridge
