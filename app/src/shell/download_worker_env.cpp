/*
 * Fills the download worker's environment with callbacks that lead back to the application. Each
 * callback locks a weak reference when it runs, so a worker that outlives the application neither
 * keeps it alive nor touches it.
 */
#include "app/src/shell/download_worker_env.hpp"

#include <string>

#include "app/src/bridge/bridge_env.hpp"
#include "app/src/bridge/current_site_origin.hpp"
#include "app/src/bridge/page_events.hpp"
#include "app/src/pages/site_origins.hpp"
#include "base/runtime.hpp"

namespace velmora::shell {
namespace {

// Takes the weak reference by value so that the coroutine frame owns it across suspensions. `app`
// then holds the application until the origin has been read.
Task<std::string> read_site_origin(std::weak_ptr<framework::AppShared> weak) {
  auto shared = weak.lock();
  // Only while the application shuts down; the job then fails on its own.
  if (!shared) co_return std::string(SITE_ORIGINS[0]);
  framework::App app(std::move(shared));
  auto env = bridge::bridge_env(app);
  co_return co_await bridge::current_site_origin(app, *env);
}

}  // namespace

std::shared_ptr<const offline::WorkerEnv> make_worker_env(const framework::App& app,
                                                          std::shared_ptr<offline::OfflineState> offline,
                                                          std::function<Result<offline::HttpClient>()> make_client) {
  auto env = std::make_shared<offline::WorkerEnv>();
  env->state = std::move(offline);
  std::weak_ptr<framework::AppShared> weak = app.weak();
  env->notify_pages = [weak] {
    if (auto shared = weak.lock()) bridge::notify_offline_pages(framework::App(std::move(shared)));
  };
  // The lambda is no coroutine itself; it hands over a copy, so the started task does not depend
  // on the lambda's captures.
  env->site_origin = [weak]() -> Task<std::string> { return read_site_origin(weak); };
  env->make_client = std::move(make_client);
  env->executor = runtime_executor();
  return env;
}

}  // namespace velmora::shell
