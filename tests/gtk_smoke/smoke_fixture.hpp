#pragma once
// Fixture of the real-backend smoke tests: a demo application on WebKitGTK in a temporary
// folder, a "report" command that records what pages send, and a loop that runs until the
// expected report arrives or a deadline passes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "tests/gtk_smoke/demo_app.hpp"
#include "tests/gtk_smoke/loop_waiter.hpp"
#include "tests/support/temp_dir.hpp"

namespace velmora::testing {

/// Generous: the first load of a fresh web process under a sanitiser build can take seconds,
/// and many more when the whole test suite runs in parallel beside it. Still well inside
/// the hard time-out CTest gives each test (tests/gtk_smoke/CMakeLists.txt).
inline constexpr std::chrono::seconds kSmokeDeadline{60};

class GtkSmoke : public ::testing::Test {
 protected:
  /// One report as the "report" command received it.
  struct Report {
    Json payload;
    std::string caller_url;
    /// The web view's URL when the report arrived (provisional during a load).
    std::string view_url;
  };

  void SetUp() override {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
      GTEST_SKIP() << "no display: run the smoke suite through scripts/test (xvfb-run)";
    }
    options_.root = dir_.path();
    options_.commands = [this](const framework::App& app, framework::Invocation& call) {
      if (call.command == "fail") {
        call.resolver.reject("save_not_found");
        return true;
      }
      if (call.command != "report") return false;
      const Json* name = call.payload.is_object() ? call.payload.as_object().find("name") : nullptr;
      const std::string key = name && name->is_string() ? name->as_string() : "";
      auto view_url = app.backend().current_url(call.webview_label);
      reports_.emplace(key, Report{call.payload, call.caller_url, view_url.value_or("")});
      commands_seen_.push_back(key);
      if (on_report_) on_report_(key);
      call.resolver.resolve(Json(true));
      if (waiter_) waiter_->notify();
      return true;
    };
  }

  /// Builds the demo with the options set so far; fails the test on an error.
  void start() {
    auto app = build_demo(options_);
    ASSERT_TRUE(app.has_value()) << app.error();
    app_ = *app;
    waiter_.emplace(*app_);
  }

  /// Runs the loop until the report `name` arrived (or the deadline passed).
  const Report* wait_for_report(const std::string& name) {
    waiter_->run_until([&] { return reports_.count(name) > 0; }, kSmokeDeadline);
    auto found = reports_.find(name);
    return found == reports_.end() ? nullptr : &found->second;
  }

  /// Text of `key` in a report's payload object; "<missing>" when absent or not text.
  static std::string text_of(const Json& object, std::string_view key) {
    const Json* value = object.is_object() ? object.as_object().find(key) : nullptr;
    if (!value) return "<missing>";
    if (value->is_string()) return value->as_string();
    return write_json(*value);
  }

  TempDir dir_;
  DemoOptions options_;
  std::map<std::string, Report> reports_;
  std::vector<std::string> commands_seen_;
  /// Main thread, after each report is recorded.
  std::function<void(const std::string& name)> on_report_;
  std::optional<framework::App> app_;
  std::optional<LoopWaiter> waiter_;
};

}  // namespace velmora::testing
