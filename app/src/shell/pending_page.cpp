/*
 * Hands the start page the local page left for it, merging two sources into one slot: a page
 * stored earlier in `AppState`, and the links known to the deep-link service, looked at on the
 * first call only.
 */
#include "app/src/shell/pending_page.hpp"

#include <algorithm>
#include <utility>

#include "app/src/shell/app_state.hpp"
#include "app/src/shell/deep_links.hpp"
#include "framework/src/services/deep_link.hpp"

namespace velmora::shell {

std::optional<std::string> take_pending_page(const framework::App& app) {
  AppState& state = app_state(app);
  // Read and set under one lock, so of two concurrent first calls only one examines the links. The
  // flag is set even when no `DeepLinkState` is registered, and the links are then not looked at
  // later either.
  const bool checked = std::exchange(state.pending.lock()->launch_links_checked, true);
  if (!checked) {
    if (auto links = app.try_state<framework::DeepLinkState>()) {
      const std::vector<std::string> current = links->current();
      if (std::ranges::any_of(current, [](const std::string& url) { return is_saves_link(url); })) {
        state.pending.lock()->page = std::string(kSavesPage);
      }
    }
  }
  // Taking the page empties the slot, so a second call gets none unless another link has filled it
  // since.
  return std::exchange(state.pending.lock()->page, std::nullopt);
}

Task<Result<Json>> on_pending_page(const bridge::BridgeCall& call) {
  auto page = take_pending_page(call.app);
  co_return page ? Json(std::move(*page)) : Json();
}

}  // namespace velmora::shell
