#include "core/src/saves/scan_result.hpp"

#include "core/src/saves/account_keys.hpp"

namespace velmora {
namespace {

// The account keeps its release: the release is part of its key.
void join(GameAccount& account, WaitingDocument waiting) {
  GameAccount incoming{account.profileId, std::move(waiting.name), account.release, {}};
  document_map_insert(incoming.documents, waiting.kind, std::move(waiting.document));
  merge_account(account, std::move(incoming));
}

}  // namespace

ScanResult new_scan_result() { return ScanResult{}; }

std::string_view source_label(const SaveSource& source) noexcept {
  return source.name ? std::string_view(*source.name) : std::string_view(source.path);
}

void scan_add_account(ScanResult& result, std::string_view label, GameAccount account) {
  std::string key = account_key(account);
  auto found = result.accounts.find(key);
  if (found == result.accounts.end()) {
    found = result.accounts.emplace(key, std::move(account)).first;
  } else {
    merge_account(found->second, std::move(account));
  }
  auto tied = result.label_accounts.try_emplace(std::string(label), key).first;
  auto waiting = result.waiting.find(tied->first);
  if (waiting == result.waiting.end()) return;
  GameAccount& owner = result.accounts.at(tied->second);
  for (WaitingDocument& document : waiting->second) join(owner, std::move(document));
  result.waiting.erase(waiting);
}

void scan_add_waiting(ScanResult& result, std::string_view label, WaitingDocument document) {
  auto tied = result.label_accounts.find(std::string(label));
  if (tied != result.label_accounts.end()) {
    join(result.accounts.at(tied->second), std::move(document));
    return;
  }
  result.waiting[std::string(label)].push_back(std::move(document));
}

}  // namespace velmora
