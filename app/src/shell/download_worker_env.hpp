#pragma once
// The download worker's surroundings in the running application, built once in setup and
// shared by setup's start-up wake and the bridge's queue methods.
#include <functional>
#include <memory>

#include "app/src/offline/offline_state.hpp"
#include "app/src/offline_queue/download_worker.hpp"
#include "framework/src/core/app.hpp"

namespace velmora::shell {

/// The worker works on `offline`, raises "velmora-offline-stories" in the main window, reads
/// the site origin as the bridge does (the main window's site page, the stored choice, the
/// primary origin), makes its client with `make_client` for each job and runs on the
/// runtime. It reaches the application through a weak reference, since the bridge's
/// environment (which the application owns) keeps it.
std::shared_ptr<const offline::WorkerEnv> make_worker_env(const framework::App& app,
                                                          std::shared_ptr<offline::OfflineState> offline,
                                                          std::function<Result<offline::HttpClient>()> make_client);

}  // namespace velmora::shell
