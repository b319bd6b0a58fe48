#pragma once
// The members of a save that never leave the native side: the player's name, account
// and sign-in data, and other players' profiles.
#include <array>
#include <span>
#include <string_view>

#include "base/json.hpp"

namespace velmora {

inline constexpr std::array<std::string_view, 19> kPrivateSaveFields{
    "_name",
    "_accountid",
    "_accountId",
    "_password",
    "_hasPassword",
    "_friendInvitationCode",
    "_linkedAccountTypes",
    "_specialFocusAccountIds",
    "_certification",
    "_grantedIapTransactions",
    "_cpServerId",
    "_cpServerName",
    "_world_room_id",
    "_reportedPlayerIds",
    "_friendProfile",
    "_sendingRequestProfile",
    "_pendingApprovalProfile",
    "_externalPaymentNotifications",
    "_chatRead",
};

/// Removes the members named `names` from every object in `value`, at every depth.
void remove_fields_everywhere(Json& value, std::span<const std::string_view> names);

/// Removes the private members from `value` at every depth, objects inside arrays included.
/// Names match exactly (case-sensitive).
void remove_private_fields(Json& value);
void remove_private_fields(JsonObject& object);

}  // namespace velmora
