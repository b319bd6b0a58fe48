#pragma once
// The play summary: the figures of a save that the overview of the save detail page shows,
// in a form the site can keep with a linked player ("linkPlayer" sends it unchanged as
// "summary").
//
// Members, in this order (our own layout; each figure is read as the overview reads it,
// from the cache document's "_player"; none of them is a private member):
//   "rank"             "_rank" (the account summary's rank), or null
//   "exp"              "_exp", or null
//   "highScoreRating"  the sum of "_highScoreRating" over the rows of "_topHighScoreRatings"
//                      (a missing or non-numeric rating counts 0)
//   "vipRank"          "_vip"."_rank", or null
//   "memberCards"      the row count of "_memberCards"
//   "supportCards"     the row count of "_supportCards"
//   "favoriteCardId"   as in the account summary, or null
//   "clears"           {"easy", "normal", "hard", "expert"}, each {"cleared", "fullCombo",
//                      "allPerfect"}: the rows of "_liveMusicResults" whose
//                      "_<difficulty>ClearedStatus" is at least 10, 20 and 30 (missing 0)
//   "eventsPlayed"     the rows of "_events" with an "_eventPointCount" above 0
// Integers are JSON integers, or numeric texts read as integers ("12"). A save without a
// "_player" object gives nulls and zero counts. "rank" and "favoriteCardId" repeat the
// account summary's: the link request carries the name and the save time beside the
// summary, but not these.
#include "base/json.hpp"
#include "core/src/saves/game_account.hpp"

namespace velmora {

Json play_summary(const GameAccount& account);

}  // namespace velmora
