/*
 * Gives the shell tests a fixture that builds a folder tree per test, starts the application in it
 * and talks to it as a page would. `options` makes the backend and hands its ownership to the
 * start options while `backend` keeps a plain pointer, so a test can still change the options
 * before `start` consumes them. After `start`, `bridge` wraps a call for `invoke`, and `wait` runs
 * the backend's loop until the answer is there.
 */
#pragma once
// The whole application on the headless backend, started through `start_app` as the program
// starts it, with its folders in a temporary tree: XDG_DATA_HOME=<root>/data (so the data
// folder is <root>/data/org.velmora.velmora), HOME=<root>/home, XDG_STATE_HOME=<root>/state.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <string>

#include "app/src/shell/app_state.hpp"
#include "app/src/shell/site_methods.hpp"
#include "app/src/shell/start_up.hpp"
#include "base/json.hpp"
#include "framework/src/headless/headless_backend.hpp"
#include "tests/shell/offline_setup.hpp"

namespace velmora::shell::testing {

namespace fs = std::filesystem;

inline const std::string kSite1 = "https://velmora.app";
inline const std::string kSite2 = "https://cn.velmora.app";

// Binary mode writes the bytes exactly as given, which the tests with invalid UTF-8 and line
// breaks rely on. Missing parent folders are created, so a test can prepare the data folder before
// the application exists.
inline void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A missing file gives nullopt and an empty file gives "", so a comparison with a text also fails
// when the file was not written.
inline std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/// The inode of a file (0 when missing): a rewrite through a temporary file changes it.
inline ino_t inode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class ShellApp : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate processes
    // out of each other's folders.
    root = fs::temp_directory_path() /
           ("velmora-shell-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override {
    // The application goes before its folders. Its tasks may still write for a moment, so the
    // removal takes an error code instead of throwing.
    app.reset();
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  [[nodiscard]] fs::path data_dir() const { return root / "data" / "org.velmora.velmora"; }

  StartOptions options() {
    StartOptions options;
    auto owned = std::make_unique<framework::HeadlessBackend>();
    backend = owned.get();
    options.backend = std::move(owned);
    options.args = args;
    options.cwd = root;
    options.system_integration = false;
    auto vars = env;
    // `emplace` leaves an existing key alone: a value the test put in `env` wins over these
    // defaults.
    vars.emplace("XDG_DATA_HOME", (root / "data").string());
    vars.emplace("HOME", (root / "home").string());
    vars.emplace("XDG_STATE_HOME", (root / "state").string());
    // The lookup owns a copy of the map, so `env` must be filled before `options` is called. A
    // name outside the map counts as unset, whatever the real environment holds.
    options.env = [vars](std::string_view name) -> std::optional<std::string> {
      auto found = vars.find(std::string(name));
      if (found == vars.end()) return std::nullopt;
      return found->second;
    };
    keep_off_the_internet(options.setup);
    // The update check's own start is recorded instead of run.
    options.setup.start_update_check = [this](const framework::App&, std::string origin, std::string locale) {
      std::lock_guard lock(update_checks_mutex);
      update_checks.push_back(origin + " " + locale);
    };
    return options;
  }

  /// Starts the application and lets the first page load run.
  void start(StartOptions start_options) {
    auto built = start_app(std::move(start_options));
    ASSERT_TRUE(built.has_value()) << built.error();
    app.emplace(*built);
    backend->pump();
  }
  void start() { start(options()); }

  AppState& state() { return app_state(*app); }

  template <class T>
  T wait(std::future<T>& future) {
    // Polls with a zero timeout because blocking on the future would stop the loop that the answer
    // may need.
    bool ready = backend->run_until(
        [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_TRUE(ready) << "no answer in time";
    if (!ready) std::abort();  // a hung answer would hang the suite
    return future.get();
  }

  Result<Json> invoke(std::string_view caller_url, std::string_view command, Json payload,
                      std::string_view window = "main") {
    auto future = backend->invoke(window, caller_url, command, std::move(payload));
    return wait(future);
  }

  // `bridge(url, "ready")` sends {"method":"ready","args":{}} as the "bridge" command;
  // `caller_url` is the page the call claims to come from.
  Result<Json> bridge(std::string_view caller_url, std::string_view method, Json args = Json::object()) {
    JsonObject payload;
    payload.set("method", Json(method));
    payload.set("args", std::move(args));
    return invoke(caller_url, "bridge", Json(std::move(payload)));
  }

  fs::path root;
  std::vector<std::string> args = {"/usr/bin/velmora"};
  std::map<std::string, std::string> env;
  // Not owned. Each call of `options` points it at a new backend.
  framework::HeadlessBackend* backend = nullptr;
  std::optional<framework::App> app;
  std::mutex update_checks_mutex;
  std::vector<std::string> update_checks;  // "<origin> <locale>", written by bridge tasks
};

inline Json object(std::initializer_list<std::pair<std::string, Json>> members) {
  JsonObject out;
  for (const auto& [key, value] : members) out.set(key, value);
  return Json(std::move(out));
}

}  // namespace velmora::shell::testing
