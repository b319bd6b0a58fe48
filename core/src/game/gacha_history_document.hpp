#pragma once
// The gacha-history document "velmora-gacha-history-v1" that the product site reads, built
// from the History reply in place, with bounds on everything one reply may hold.
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>

#include "base/crypto.hpp"  // ByteView
#include "base/error.hpp"
#include "base/json.hpp"
#include "core/src/saves/utc_time.hpp"

namespace velmora::game {

inline constexpr std::string_view kGachaHistorySchema = "velmora-gacha-history-v1";
inline constexpr std::size_t kHistoryReplyLimit = 16 * 1024 * 1024;
inline constexpr std::size_t kHistoryEntryLimit = 100'000;  // legacy entries; batches likewise
inline constexpr std::size_t kHistoryPrizeLimit = 250'000;  // over all batches of one reply
inline constexpr std::uint64_t kLatestExecutionTime = 253402271999;
inline constexpr std::uint64_t kAmountLimit = 2147483647;

/// The listed varint fields of `message` that are present, by number. Other fields are passed
/// over. Errors: "history_field" (a listed field not a varint, given twice, or 2^63 or more),
/// or a wire reader code.
Result<std::map<std::uint64_t, std::uint64_t>> protobuf_fields(ByteView message,
                                                               std::span<const std::uint64_t> numbers);

/// {"prizeId": decimal text ("0" when missing), "converted": boolean} of a prize message, or of
/// a legacy entry (converted in field 3 instead of 2). Errors: those of `protobuf_fields`,
/// "history_prize" (converted above 1).
Result<Json> gacha_prize(ByteView message, bool legacy);

/// The document of a History reply: "schema", "source" {"server": `group`, "clientVersion":
/// `version`, "accountKey": `account_key`}, "queriedAt" (`queried_at`), "historyKind"
/// ("execution", "legacy" or "empty"), "legacyOmittedCount", "coverage", "batches". With
/// execution batches the legacy entries are counted but not read.
/// Errors: "history_size", "history_field", "history_response" (bytes without entries or
/// batches), "history_batch" (a batch without prizes), "history_amount", "history_prize",
/// and the wire reader's codes. A failure gives no partial document.
Result<JsonObject> gacha_history_document(ByteView reply, std::string_view group, std::string_view version,
                                          std::string_view account_key, UtcTime queried_at);

}  // namespace velmora::game
