#include "core/src/game/gacha_history_document.hpp"

#include <string>
#include <vector>

#include "core/src/saves/proto_wire.hpp"

namespace velmora::game {
namespace {

constexpr std::uint64_t kBatchFields[] = {1, 2, 3, 4, 5, 6};
constexpr std::uint64_t kLegacyFields[] = {1, 2, 3};
constexpr std::uint64_t kPrizeFields[] = {1, 2};

std::optional<std::uint64_t> field_of(const std::map<std::uint64_t, std::uint64_t>& fields, std::uint64_t number) {
  auto it = fields.find(number);
  if (it == fields.end()) return std::nullopt;
  return it->second;
}

// An execution time: null when missing or 0.
Result<Json> execution_time(std::optional<std::uint64_t> value) {
  if (!value || *value == 0) return Json(nullptr);
  if (*value > kLatestExecutionTime) return fail("history_amount");
  return Json(*value);
}

Result<Json> amount(std::optional<std::uint64_t> value) {
  if (value.value_or(0) > kAmountLimit) return fail("history_amount");
  return Json(value.value_or(0));
}

Result<Json> execution_batch(ByteView batch, std::size_t& prize_count) {
  auto fields = protobuf_fields(batch, kBatchFields);
  if (!fields) return fail(fields.error());
  JsonArray prizes;
  std::size_t position = 0;
  while (true) {
    auto field = read_proto_field(batch, position);
    if (!field) return fail(field.error());
    if (!*field) break;
    if ((*field)->number != 7) continue;
    if ((*field)->type != WireType::bytes) return fail("history_prize");
    if (++prize_count > kHistoryPrizeLimit) return fail("history_prize");
    auto prize = gacha_prize((*field)->bytes, false);
    if (!prize) return fail(prize.error());
    prizes.push_back(std::move(*prize));
  }
  if (prizes.empty()) return fail("history_batch");

  JsonObject out;
  auto pool = field_of(*fields, 1);
  out.set("poolId", pool ? Json(std::to_string(*pool)) : Json(nullptr));
  auto product = field_of(*fields, 2);
  out.set("productId", product && *product != 0 ? Json(std::to_string(*product)) : Json(nullptr));
  auto executed = execution_time(field_of(*fields, 6));
  if (!executed) return fail(executed.error());
  out.set("executedAt", std::move(*executed));
  for (auto [key, number] : {std::pair{"freeGems", 3}, std::pair{"paidGems", 4}, std::pair{"tickets", 5}}) {
    auto value = amount(field_of(*fields, static_cast<std::uint64_t>(number)));
    if (!value) return fail(value.error());
    out.set(key, std::move(*value));
  }
  out.set("prizes", Json(std::move(prizes)));
  return Json(std::move(out));
}

Result<Json> legacy_batch(ByteView entry) {
  auto fields = protobuf_fields(entry, kLegacyFields);
  if (!fields) return fail(fields.error());
  auto executed = execution_time(field_of(*fields, 2));
  if (!executed) return fail(executed.error());
  auto prize = gacha_prize(entry, true);
  if (!prize) return fail(prize.error());
  JsonObject out;
  out.set("poolId", Json(nullptr));
  out.set("productId", Json(nullptr));
  out.set("executedAt", std::move(*executed));
  out.set("freeGems", Json(nullptr));
  out.set("paidGems", Json(nullptr));
  out.set("tickets", Json(nullptr));
  JsonArray prizes;
  prizes.push_back(std::move(*prize));
  out.set("prizes", Json(std::move(prizes)));
  return Json(std::move(out));
}

}  // namespace

Result<std::map<std::uint64_t, std::uint64_t>> protobuf_fields(ByteView message,
                                                               std::span<const std::uint64_t> numbers) {
  std::map<std::uint64_t, std::uint64_t> fields;
  std::size_t position = 0;
  while (true) {
    auto field = read_proto_field(message, position);
    if (!field) return fail(field.error());
    if (!*field) return fields;
    bool listed = false;
    for (std::uint64_t number : numbers) listed = listed || number == (*field)->number;
    if (!listed) continue;
    if ((*field)->type != WireType::varint || (*field)->varint >= (1ULL << 63)) return fail("history_field");
    if (!fields.emplace((*field)->number, (*field)->varint).second) return fail("history_field");
  }
}

Result<Json> gacha_prize(ByteView message, bool legacy) {
  auto fields = legacy ? protobuf_fields(message, kLegacyFields) : protobuf_fields(message, kPrizeFields);
  if (!fields) return fail(fields.error());
  std::uint64_t converted = field_of(*fields, legacy ? 3 : 2).value_or(0);
  if (converted > 1) return fail("history_prize");
  JsonObject prize;
  prize.set("prizeId", Json(std::to_string(field_of(*fields, 1).value_or(0))));
  prize.set("converted", Json(converted == 1));
  return Json(std::move(prize));
}

Result<JsonObject> gacha_history_document(ByteView reply, std::string_view group, std::string_view version,
                                          std::string_view account_key, UtcTime queried_at) {
  if (reply.size() > kHistoryReplyLimit) return fail("history_size");
  std::vector<ByteView> legacy;
  std::vector<ByteView> batches;
  std::size_t position = 0;
  while (true) {
    auto field = read_proto_field(reply, position);
    if (!field) return fail(field.error());
    if (!*field) break;
    if ((*field)->number != 1 && (*field)->number != 2) continue;
    if ((*field)->type != WireType::bytes) return fail("history_field");
    auto& list = (*field)->number == 1 ? legacy : batches;
    if (list.size() >= kHistoryEntryLimit) return fail("history_size");
    list.push_back((*field)->bytes);
  }
  if (!reply.empty() && legacy.empty() && batches.empty()) return fail("history_response");

  JsonArray out;
  std::string_view kind = "empty";
  std::size_t omitted = 0;
  if (!batches.empty()) {
    kind = "execution";
    omitted = legacy.size();
    std::size_t prize_count = 0;
    out.reserve(batches.size());
    for (ByteView batch : batches) {
      auto built = execution_batch(batch, prize_count);
      if (!built) return fail(built.error());
      out.push_back(std::move(*built));
    }
  } else if (!legacy.empty()) {
    kind = "legacy";
    out.reserve(legacy.size());
    for (ByteView entry : legacy) {
      auto built = legacy_batch(entry);
      if (!built) return fail(built.error());
      out.push_back(std::move(*built));
    }
  }

  JsonObject source;
  source.set("server", Json(group));
  source.set("clientVersion", Json(version));
  source.set("accountKey", Json(account_key));
  JsonObject coverage;
  coverage.set("scope", Json("server-returned"));
  coverage.set("retentionDays", Json(nullptr));
  coverage.set("orderWithinBatch", Json(nullptr));
  JsonObject document;
  document.set("schema", Json(kGachaHistorySchema));
  document.set("source", Json(std::move(source)));
  document.set("queriedAt", Json(format_utc(queried_at)));
  document.set("historyKind", Json(kind));
  document.set("legacyOmittedCount", Json(omitted));
  document.set("coverage", Json(std::move(coverage)));
  document.set("batches", Json(std::move(out)));
  return document;
}

}  // namespace velmora::game
