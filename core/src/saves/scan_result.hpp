#pragma once
// What one save scan collects: accounts under construction, documents still waiting for
// their account, and the count of unreadable documents.
//
// A document that names its player (the persist document's "_certification"."_playerId",
// or one of our own account or export documents) goes straight to its account, keyed by the
// account key "{label}-{profileId}". A document that does not (the cache document holds no
// player id) waits under its source label, the folder it was found in, and joins the first
// account that a document of the same source label names, whichever of the two comes first.
// Documents still waiting when the scan ends belong to no account and are not imported.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/saves/game_account.hpp"

namespace velmora {

/// Where one scanned blob came from. `name` is the source label of the documents found
/// (the path serves when it is none); `modified` is given to the documents found; `release`
/// is the edition the caller believes the save belongs to.
struct SaveSource {
  std::string path;
  std::optional<std::string> name;
  std::optional<UtcTime> modified;
  std::optional<Release> release;
};

/// A document whose account is not known yet, with the player name it holds, if any.
struct WaitingDocument {
  DocumentKind kind = DocumentKind::cache;
  StoredDocument document;
  std::optional<std::string> name;
};

/// What a scan may still keep of the documents it records: their text and the JSON values
/// they parse to (a value takes about 48 bytes in memory, whatever its text, so a 16 MiB
/// array of small numbers parses to about 400 MB). `decode_game_save` spends it.
struct ScanBudget {
  std::size_t bytes = 0;
  std::size_t values = 0;
};

/// A scan's budget: 128 MiB of document text and 8,388,608 JSON values (about 400 MB), so
/// that one document of the largest size read (16 MiB of values as small as "0,") always
/// fits. A files folder holds a few documents of a few megabytes each, far below either
/// figure; an archive or folder of many large documents (a ZIP of thousands of highly
/// compressed 16 MiB entries) stops being kept at the budget instead of exhausting memory.
inline constexpr ScanBudget kScanBudget{128u << 20, 8'388'608};

struct ScanResult {
  /// Accounts by account key.
  std::map<std::string, GameAccount> accounts;
  /// Source label → key of the first account a document under that label named.
  std::map<std::string, std::string> label_accounts;
  /// Source label → documents waiting for an account of that label, in the order found.
  std::map<std::string, std::vector<WaitingDocument>> waiting;
  std::size_t unreadable = 0;
  /// What is left of the budget. Documents replaced later in the scan are not given back,
  /// so the budget bounds the work kept, not only the memory.
  ScanBudget budget = kScanBudget;
};

/// An empty result: no accounts, nothing waiting, unreadable count 0.
ScanResult new_scan_result();

/// The source label of `source`: its name, else its path.
std::string_view source_label(const SaveSource& source) noexcept;

/// Merges `account` into the result under its key (per kind the newer document wins), ties
/// `label` to that key when the label has no account yet, and moves the documents waiting
/// under `label` into the account the label is tied to.
void scan_add_account(ScanResult& result, std::string_view label, GameAccount account);

/// Adds a document that names no player: it joins the account tied to `label` at once, or
/// waits under `label`.
void scan_add_waiting(ScanResult& result, std::string_view label, WaitingDocument document);

}  // namespace velmora
