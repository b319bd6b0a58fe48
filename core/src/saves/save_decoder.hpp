#pragma once
// The game-save decoder: recognises save documents in one blob and records them in a scan.
//
// What is recognised (JSON only; the game's encrypted save form is not read, so such blobs,
// like any other bytes that are not JSON, are ignored):
// - our own account document ("velmora-account-v1") and export document
//   ("velmora-game-save-v1"): the account they hold;
// - a game save document, a JSON object recognised by its save marker, tried in this order:
//   "_player" marks the cache document, "_certification" the persist document. The player
//   id is the "_certification"."_playerId" text (digits only); the player name the
//   "_player"."_name" text. A document without a usable player id waits for its account
//   under its source label (scan_result.hpp).
// A JSON object with none of the markers, or one of our own documents that does not read,
// adds 1 to the unreadable count. JSON that is not an object is ignored. A save document
// that no longer fits in what is left of the scan's budget (scan_result.hpp) is not kept
// and adds 1 to the unreadable count as well, so the reply shows that something was left.
#include <cstddef>

#include "base/crypto.hpp"  // ByteView
#include "core/src/saves/scan_result.hpp"

namespace velmora {

/// Largest blob, archive entry or file scanned as one save (16 MiB).
inline constexpr std::size_t kMaxSaveBytes = 16'777'216;

/// Records the save documents found in `bytes`. A blob over `kMaxSaveBytes` is ignored.
/// Documents without their own time get `source.modified`. Never fails.
void decode_game_save(ScanResult& result, ByteView bytes, const SaveSource& source);

}  // namespace velmora
