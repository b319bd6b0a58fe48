// The gacha-history document built from History replies made field by field, and the fetch
// against the loopback game server.
#include "core/src/game/gacha_history.hpp"

#include <gtest/gtest.h>

#include "core/src/game/gacha_history_document.hpp"
#include "core/src/saves/account_keys.hpp"
#include "tests/game/player_world.hpp"
#include "tests/game/proto_message.hpp"
#include "tests/support/run_task.hpp"

namespace velmora::game {
namespace {

using testing::PlayerWorld;
using testing::ProtoMessage;
using testing::session_account;

const UtcTime kQueried = UtcTime(std::chrono::milliseconds(1714566896789));  // 2024-05-01T12:34:56.789Z

Result<JsonObject> document_of(const std::string& reply) {
  return gacha_history_document(as_bytes(reply), "jp", "1.2.3", "abc", kQueried);
}

ProtoMessage prize(std::uint64_t id, std::uint64_t converted) { return ProtoMessage().varint(1, id).varint(2, converted); }
ProtoMessage batch() { return ProtoMessage().varint(1, 5).varint(2, 6).varint(6, 1700000000).message(7, prize(9, 0)); }
ProtoMessage legacy(std::uint64_t id, std::uint64_t time, std::uint64_t converted) {
  return ProtoMessage().varint(1, id).varint(2, time).varint(3, converted);
}
std::string with_batch(const ProtoMessage& b) { return ProtoMessage().message(2, b).text(); }
std::string repeated(std::string_view item, std::size_t times) {
  std::string out;
  out.reserve(item.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += item;
  return out;
}

// The document's "historyKind", "legacyOmittedCount" and "batches" as text, or its error.
std::string outcome_of(const std::string& reply) {
  auto document = document_of(reply);
  if (!document) return document.error();
  return write_json(*document->find("historyKind")) + " " + write_json(*document->find("legacyOmittedCount")) + " " +
         write_json(*document->find("batches"));
}

TEST(GachaHistoryDocument, WholeDocumentOfAnEmptyReply) {
  auto document = document_of("");
  ASSERT_TRUE(document) << document.error();
  EXPECT_EQ(write_json(Json(*document)),
            R"({"schema":"velmora-gacha-history-v1","source":{"server":"jp","clientVersion":"1.2.3","accountKey":"abc"},)"
            R"("queriedAt":"2024-05-01T12:34:56.789Z","historyKind":"empty","legacyOmittedCount":0,)"
            R"("coverage":{"scope":"server-returned","retentionDays":null,"orderWithinBatch":null},"batches":[]})");
}

TEST(GachaHistoryDocument, BatchesAndLegacyEntries) {
  const std::string kBatch =
      R"({"poolId":"5","productId":"6","executedAt":1700000000,"freeGems":0,"paidGems":0,"tickets":0,)"
      R"("prizes":[{"prizeId":"9","converted":false}]})";
  struct Row {
    const char* label;
    std::string reply;
    std::string outcome;
  } rows[] = {
      {"legacy entries left out beside batches, even malformed ones",
       ProtoMessage()
               .message(1, legacy(1, 2, 0))
               .message(2, batch())
               .message(1, ProtoMessage().raw("\x0f"))
               .message(2, batch())
               .message(1, legacy(1, 2, 7))
               .varint(3, 1)
               .text(),
       R"("execution" 3 [)" + kBatch + "," + kBatch + "]"},
      {"pool and product 0, no execution time, no gems",
       with_batch(ProtoMessage().varint(1, 0).varint(2, 0).message(7, prize(1, 1)).message(7, ProtoMessage())),
       R"("execution" 0 [{"poolId":"0","productId":null,"executedAt":null,"freeGems":0,"paidGems":0,"tickets":0,)"
       R"("prizes":[{"prizeId":"1","converted":true},{"prizeId":"0","converted":false}]}])"},
      {"no pool, execution time 0, gems and tickets",
       with_batch(ProtoMessage().varint(6, 0).varint(3, 10).varint(4, 20).varint(5, 30).message(7, prize(2, 0))),
       R"("execution" 0 [{"poolId":null,"productId":null,"executedAt":null,"freeGems":10,"paidGems":20,"tickets":30,)"
       R"("prizes":[{"prizeId":"2","converted":false}]}])"},
      {"legacy entry", ProtoMessage().message(1, legacy(42, 1600000000, 1)).message(1, ProtoMessage()).text(),
       R"("legacy" 0 [{"poolId":null,"productId":null,"executedAt":1600000000,"freeGems":null,"paidGems":null,)"
       R"("tickets":null,"prizes":[{"prizeId":"42","converted":true}]},{"poolId":null,"productId":null,)"
       R"("executedAt":null,"freeGems":null,"paidGems":null,"tickets":null,"prizes":[{"prizeId":"0","converted":false}]}])"},
      {"unlisted fields of any kind passed over",
       with_batch(batch().bytes(8, "x").fixed32(9).varint(10, ~0ULL).message(7, prize(3, 0).bytes(5, "y"))),
       R"("execution" 0 [{"poolId":"5","productId":"6","executedAt":1700000000,"freeGems":0,"paidGems":0,"tickets":0,)"
       R"("prizes":[{"prizeId":"9","converted":false},{"prizeId":"3","converted":false}]}])"},
  };
  for (const Row& row : rows) EXPECT_EQ(outcome_of(row.reply), row.outcome) << row.label;
}

TEST(GachaHistoryDocument, LimitsAndFailures) {
  const std::string empty_prize = ProtoMessage().message(7, ProtoMessage()).text();
  const std::string empty_legacy = ProtoMessage().message(1, ProtoMessage()).text();
  struct Row {
    const char* label;
    std::string reply;
    std::string error;  // "" passes
  } rows[] = {
      {"single unrelated varint", ProtoMessage().varint(3, 1).text(), "history_response"},
      {"execution time at the bound", with_batch(ProtoMessage().varint(6, 253402271999).message(7, prize(1, 0))),
       ""},
      {"execution time one second over",
       with_batch(ProtoMessage().varint(6, 253402272000).message(7, prize(1, 0))), "history_amount"},
      {"legacy execution time one second over", ProtoMessage().message(1, legacy(1, 253402272000, 0)).text(),
       "history_amount"},
      {"free gems at the bound", with_batch(batch().varint(3, 2147483647)), ""},
      {"free gems one over", with_batch(batch().varint(3, 2147483648)), "history_amount"},
      {"paid gems one over", with_batch(batch().varint(4, 2147483648)), "history_amount"},
      {"tickets one over", with_batch(batch().varint(5, 2147483648)), "history_amount"},
      {"converted 2", with_batch(batch().message(7, prize(1, 2))), "history_prize"},
      {"legacy converted 2", ProtoMessage().message(1, legacy(1, 2, 2)).text(), "history_prize"},
      {"batch field 3 twice", with_batch(batch().varint(3, 1).varint(3, 1)), "history_field"},
      {"prize field 1 twice", with_batch(ProtoMessage().message(7, prize(1, 0).varint(1, 2))), "history_field"},
      {"listed field as bytes", with_batch(batch().bytes(4, "")), "history_field"},
      {"listed field of 2^63", with_batch(batch().varint(5, 1ULL << 63)), "history_field"},
      {"reply field 1 as a varint", ProtoMessage().varint(1, 1).text(), "history_field"},
      {"reply field 2 as a fixed32", ProtoMessage().fixed32(2).text(), "history_field"},
      {"batch field 7 as a varint", with_batch(batch().varint(7, 1)), "history_prize"},
      {"batch without prizes", with_batch(ProtoMessage().varint(1, 1)), "history_batch"},
      {"reader error in the reply", ProtoMessage().message(2, batch()).raw("\x12\x05").text(), "truncated"},
      {"reader error in a batch", with_batch(batch().raw("\x0b")), "wire_type"},
      {"reader error in a prize", with_batch(ProtoMessage().message(7, ProtoMessage().raw(std::string("\x00\x01", 2)))), "field"},
      {"250,000 prizes over two batches",
       with_batch(ProtoMessage().raw(repeated(empty_prize, 100'000))) +
           with_batch(ProtoMessage().raw(repeated(empty_prize, 150'000))),
       ""},
      {"250,001 prizes over two batches",
       with_batch(ProtoMessage().raw(repeated(empty_prize, 100'000))) +
           with_batch(ProtoMessage().raw(repeated(empty_prize, 150'001))),
       "history_prize"},
      {"100,000 legacy entries", repeated(empty_legacy, 100'000), ""},
      {"100,001 legacy entries", repeated(empty_legacy, 100'001), "history_size"},
      {"100,001 batches", repeated(ProtoMessage().message(2, ProtoMessage()).text(), 100'001), "history_size"},
  };
  for (const Row& row : rows) {
    auto document = document_of(row.reply);
    EXPECT_EQ(document ? "" : document.error(), row.error) << row.label;
  }
}

TEST(GachaHistoryDocument, ReplyOver16MiB) {
  std::string reply = ProtoMessage().message(1, legacy(1, 2, 0)).text();
  reply.resize(kHistoryReplyLimit + 1, '\0');
  EXPECT_EQ(document_of(reply).error(), "history_size");
}

Result<GachaHistoryFile> fetch(PlayerWorld& w, const GameAccount& account) {
  return velmora::testing::run_task(fetch_gacha_history(w.network, account, std::nullopt));
}

TEST(FetchGachaHistory, FileOfTheAccount) {
  PlayerWorld w;
  w.reply_message(ProtoMessage().message(1, legacy(42, 1600000000, 1)).text());
  const GameAccount account = session_account(std::nullopt, "30000000001");
  auto first = fetch(w, account);
  ASSERT_TRUE(first) << first.error();
  std::string history_key = *history_account_key(account);
  EXPECT_EQ(first->name, history_key + ".json");
  EXPECT_EQ(fetch(w, account)->name, first->name);  // the same account always gets the same name
  auto document = parse_json(first->text);
  ASSERT_TRUE(document);
  EXPECT_EQ(write_json(*document), first->text);  // compact
  EXPECT_EQ(write_json(*document->find("source")),
            R"({"server":"global-en","clientVersion":"1.0.0","accountKey":")" +
                sha256_hex("global-en:" + history_key) + R"("})");
  EXPECT_EQ(*document->find("historyKind"), Json("legacy"));
  EXPECT_TRUE(parse_utc(document->find("queriedAt")->as_string()));
  EXPECT_EQ(w.world.server.requests().at(0).header(":path"), "/app.gacha.GachaService/History");
  EXPECT_EQ(w.world.server.requests().at(0).body, testing::grpc_frame(""));
}

TEST(FetchGachaHistory, Failures) {
  PlayerWorld w;
  GameAccount no_values = session_account();
  no_values.documents.erase(DocumentKind::persist);
  EXPECT_EQ(fetch(w, no_values).error(), "history_missing_session");
  EXPECT_EQ(fetch(w, session_account(std::nullopt, "90000000001")).error(), "history_missing_session");
  EXPECT_EQ(w.calls(), 0u);

  w.reply_message(ProtoMessage().varint(3, 1).text());
  EXPECT_EQ(fetch(w, session_account()).error(), "history_response_invalid");
  w.reply(testing::status_reply("16"));
  EXPECT_EQ(fetch(w, session_account()).error(), "history_session_expired");
}

}  // namespace
}  // namespace velmora::game
