#pragma once
// The bridge on the headless backend: window "main" on a local page, the IPC command
// "bridge" handed to `spawn_bridge_task` as the shell does, and a `BridgeEnv` over a real
// account store and offline state in a fresh folder. Calls go through the framework's whole
// invoke pipeline, caller URL included.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "app/src/bridge/bridge_command.hpp"
#include "app/src/bridge/bridge_env.hpp"
#include "app/src/offline/library_file.hpp"
#include "framework/src/core/app.hpp"
#include "framework/src/core/scheme.hpp"
#include "framework/src/headless/headless_backend.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmora::bridge::testing {

inline std::string local_page(std::string_view path) { return framework::app_url(path); }

class BridgeApp : public ::testing::Test {
 protected:
  /// Builds the application; `customise` may change the environment before it is registered.
  void build(const std::function<void(BridgeEnv&)>& customise = {}) {
    env = std::make_shared<BridgeEnv>();
    env->accounts = std::make_shared<AccountStore>(dir / "accounts");
    env->offline = std::make_shared<offline::OfflineState>(dir / "offline-stories", offline::Library{});
    env->get_preference = [this](std::string_view key) {
      std::lock_guard lock(preferences_mutex);
      auto found = preferences.find(std::string(key));
      return found == preferences.end() ? Json(nullptr) : found->second;
    };
    env->set_preference = [this](std::string_view key, const Json& value) {
      std::lock_guard lock(preferences_mutex);
      preferences[std::string(key)] = value;
    };
    if (customise) customise(*env);
    auto owned = std::make_unique<framework::HeadlessBackend>();
    backend = owned.get();
    framework::Builder builder(std::move(owned));
    builder
        .invoke_handler([](const framework::App& app, framework::Invocation& invocation) {
          if (invocation.command != "bridge") return false;
          spawn_bridge_task(app, std::move(invocation));
          return true;
        })
        .permissions([](std::string_view command, std::string_view window, std::string_view) {
          return command == "bridge" && window == "main";
        })
        .setup([shared = env](framework::App& app) -> Result<void> {
          app.manage(shared);
          return {};
        });
    framework::AppConfig config;
    config.identifier = "org.velmora.test";
    config.version = "0.4.3";
    config.args = {"/usr/bin/velmora"};
    config.system_integration = false;
    auto home = dir.path();
    config.env = [home](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME") return home.string();
      return std::nullopt;
    };
    auto built = builder.build(std::move(config));
    ASSERT_TRUE(built.has_value()) << built.error();
    app.emplace(*built);
    framework::WindowOptions options;
    options.spec.label = "main";
    options.spec.url = local_page("index.html");
    ASSERT_TRUE(app->create_window(std::move(options)).has_value());
    backend->pump();
  }

  /// One call through the IPC pipeline, as the page at `caller` would make it.
  Result<Json> call(std::string_view caller, std::string_view method, Json args = Json::object()) {
    JsonObject payload;
    payload.set("method", Json(method));
    payload.set("args", std::move(args));
    return invoke(caller, Json(std::move(payload)));
  }

  Result<Json> invoke(std::string_view caller, Json payload) {
    auto future = backend->invoke("main", caller, "bridge", std::move(payload));
    const bool ready = backend->run_until(
        [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        std::chrono::seconds(20));
    EXPECT_TRUE(ready) << "no answer in time";
    if (!ready) std::abort();  // a hung call would hang the suite
    return future.get();
  }

  framework::FakeWebView& main_view() { return *backend->view("main"); }

  void TearDown() override { app.reset(); }

  velmora::testing::TempDir dir;
  std::shared_ptr<BridgeEnv> env;
  framework::HeadlessBackend* backend = nullptr;
  std::optional<framework::App> app;
  std::mutex preferences_mutex;
  std::map<std::string, Json> preferences;
};

}  // namespace velmora::bridge::testing
