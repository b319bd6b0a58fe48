#pragma once
// A small application on the headless backend: window "main" showing a local page, a
// permission check that lets local pages call everything and the one site origin call
// "echo", and a handler with a few commands that answer in the ways the pipeline must
// carry (now, later from another thread, never).
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>

#include "base/runtime.hpp"
#include "framework/src/core/app.hpp"
#include "framework/src/headless/headless_backend.hpp"

namespace velmora::framework::testing {

inline constexpr std::string_view kSite = "https://site.example";

inline bool demo_decide(std::string_view command, std::string_view window, std::string_view url) {
  if (window != "main") return false;
  if (is_app_url(url) || is_scheme_url("demo-story", url)) return true;
  return command == "echo" && url.starts_with(std::string(kSite) + "/");
}

/// "echo" answers its payload at once; "later" answers "done" from the blocking pool;
/// "drop" takes the invocation and drops it; "fail" rejects with "boom". Others decline.
inline bool demo_handler(const App&, Invocation& invocation) {
  if (invocation.command == "echo") {
    invocation.resolver.resolve(invocation.payload);
    return true;
  }
  if (invocation.command == "later") {
    asio::post(blocking_pool(), [resolver = std::move(invocation.resolver)]() mutable { resolver.resolve("done"); });
    return true;
  }
  if (invocation.command == "drop") {
    Resolver taken = std::move(invocation.resolver);
    return true;
  }
  if (invocation.command == "fail") {
    invocation.resolver.reject("boom");
    return true;
  }
  return false;
}

class HeadlessApp : public ::testing::Test {
 protected:
  /// Builds with `customise` applied to the builder first; creates window "main" on
  /// "index.html" unless `with_window` is false.
  void build(const std::function<void(Builder&)>& customise = {}, bool with_window = true) {
    auto owned = std::make_unique<HeadlessBackend>();
    backend = owned.get();
    Builder builder(std::move(owned));
    builder.invoke_handler(demo_handler).permissions(demo_decide);
    if (customise) customise(builder);
    AppConfig config;
    config.identifier = "org.example.demo";
    config.version = "1.0.0";
    config.args = {"/usr/bin/demo"};
    config.system_integration = false;
    auto home = root;
    config.env = [home](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME") return home.string();
      return std::nullopt;
    };
    auto built = builder.build(std::move(config));
    ASSERT_TRUE(built.has_value()) << built.error();
    app.emplace(*built);
    if (with_window) {
      WindowOptions options;
      options.spec.label = "main";
      options.spec.url = app_url("index.html");
      ASSERT_TRUE(app->create_window(std::move(options)).has_value());
      backend->pump();
    }
  }

  template <class T>
  T wait(std::future<T>& future) {
    bool ready = backend->run_until(
        [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_TRUE(ready) << "no answer in time";
    if (!ready) std::abort();  // a hung answer would hang the suite
    return future.get();
  }

  void SetUp() override {
    root = std::filesystem::temp_directory_path() /
           ("velmora-fw-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
  }
  void TearDown() override {
    app.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  std::filesystem::path root;
  HeadlessBackend* backend = nullptr;
  std::optional<App> app;
};

}  // namespace velmora::framework::testing
