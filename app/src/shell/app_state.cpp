/*
 * Looks the shared state up by its type; the second form tolerates its absence.
 */
#include "app/src/shell/app_state.hpp"

namespace velmora::shell {

AppState& app_state(const framework::App& app) { return app.state<AppState>(); }

std::shared_ptr<AppState> try_app_state(const framework::App& app) { return app.try_state<AppState>(); }

}  // namespace velmora::shell
