/*
 * Starts the application on an ObservedBackend with its own data folders and lets a script in the
 * start page report what it sees. The finished load injects the probe, the probe's last IPC call
 * stores its results as the "theme" preference, and the reply to that call makes the test read
 * them, capture the window and quit the loop. The callbacks only fill locals, which are checked
 * once the loop has ended. A watchdog thread ends the loop with code 1 if this chain breaks.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "app/src/shell/app_state.hpp"
#include "app/src/shell/preferences.hpp"
#include "app/src/shell/start_up.hpp"
#include "framework/src/core/scheme.hpp"
#include "tests/shell/offline_setup.hpp"
#include "tests/shell_smoke/observed_backend.hpp"

// Allocations that the system's font, message-bus and script-engine libraries keep until the
// process ends; the leak check reads this list at exit.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\nleak:libdbus-1.so\n";
}

namespace velmora::shell::testing {
namespace {

namespace fs = std::filesystem;

// Run in the start page once it has loaded: both commands through the real IPC, a command no
// grant covers, and whether the site page script reached this local page; the results come
// back through the bridge's "theme" method.
constexpr std::string_view kProbeScript = R"JS((async () => {
  const ipc = window.__VELMORA_IPC__;
  const out = {};
  try { out.info = await ipc.invoke('bridge', { method: 'appInfo', args: {} }); } catch (e) { out.info = 'error: ' + e; }
  try { out.launch = await ipc.invoke('launch_info', { locale: 'ja' }); } catch (e) { out.launch = 'error: ' + e; }
  try { await ipc.invoke('remember_origin', {}); out.refused = 'allowed'; } catch (e) { out.refused = typeof e + ': ' + e; }
  out.siteScript = typeof window.velmoraApp + ' ' + navigator.userAgent.includes('VelmoraApp/');
  await ipc.invoke('bridge', { method: 'theme', args: out });
})();)JS";

// Picks the probe's final report out of the page's messages. Text that does not parse, or a
// message without the command, payload or method, counts as no match.
bool is_theme_call(const std::string& body) {
  auto parsed = parse_json(body);
  if (!parsed) return false;
  const Json* command = parsed->find("cmd");
  const Json* payload = parsed->find("payload");
  const Json* method = payload != nullptr ? payload->find("method") : nullptr;
  return command != nullptr && *command == Json("bridge") && method != nullptr && *method == Json("theme");
}

TEST(StartPageSmoke, TheStartPageRendersAndAnswersThroughTheRealIpc) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    GTEST_SKIP() << "no display: run the smoke suite through scripts/test (xvfb-run)";
  }
  // Software rendering without compositing keeps runs under Xvfb deterministic.
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  // The process id keeps parallel runs apart; the removal clears what an earlier process with the
  // same id left.
  const fs::path root = fs::temp_directory_path() / ("velmora-shell-smoke-" + std::to_string(::getpid()));
  fs::remove_all(root);
  std::map<std::string, std::string> vars = {{"XDG_DATA_HOME", (root / "data").string()},
                                             {"XDG_STATE_HOME", (root / "state").string()},
                                             {"HOME", (root / "home").string()}};

  StartOptions options;
  auto owned = std::make_unique<ObservedBackend>();
  // Taken before ownership moves into the options, because the callbacks and the watchdog still
  // use the backend.
  ObservedBackend* backend = owned.get();
  options.backend = std::move(owned);
  options.args = {"/usr/bin/velmora"};
  options.cwd = root;
  options.system_integration = false;
  // Any name outside the map reads as unset, so lookups made through this function never see the
  // real environment.
  options.env = [vars](std::string_view name) -> std::optional<std::string> {
    auto found = vars.find(std::string(name));
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
  keep_off_the_internet(options.setup);
  options.setup.start_update_check = [](const framework::App&, std::string, std::string) {};

  // The callbacks hold references to these locals. `app` is filled only after start_app returns,
  // and the reply callback dereferences it, so no "theme" reply may come before that.
  std::optional<framework::App> app;
  bool probed = false;
  std::optional<Json> reported;
  std::optional<Result<framework::WindowImage>> image;
  // `probed` keeps a second finished load of the page from running the probe again.
  backend->on_load = [&](const std::string& label, const framework::PageLoadEvent& event) {
    if (label != "main" || event.kind != framework::PageLoadKind::finished || probed) return;
    if (event.url != framework::app_url("index.html")) return;
    probed = true;
    (void)backend->eval_script("main", kProbeScript);
  };
  // Waits for the reply, not the message: by then the command has been answered and its preference
  // can be read.
  backend->on_reply = [&](const std::string& body, const std::string&) {
    if (!is_theme_call(body) || reported) return;
    reported = get_preference(app_state(*app), "theme");
    // Quits from the capture's own callback, so the loop keeps running until the picture is there.
    backend->gtk().capture_window("main", [&](Result<framework::WindowImage> captured) {
      image = std::move(captured);
      app->quit(0);
    });
  };

  auto built = start_app(std::move(options));
  ASSERT_TRUE(built.has_value()) << built.error();
  app.emplace(*built);

  // The deadline: a thread that waits for the test's end or 60 s, then stops the loop.
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  // The predicate covers spurious wake-ups and a notify that comes before the wait. The quit is
  // posted, so it runs on the main thread.
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!ended.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
      backend->post_main([&] { app->quit(1); });
    }
  });
  const int code = app->run();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  ended.notify_all();
  // Joined before the assertions below, which may return early: destroying a joinable thread would
  // terminate the process.
  watchdog.join();

  ASSERT_EQ(code, 0) << "the start page did not answer in time (probed: " << probed << ")";
  ASSERT_TRUE(reported.has_value());
  const Json& info = *reported->find("info");
  EXPECT_EQ(*info.find("platform"), Json("linux")) << write_json(*reported);
  EXPECT_EQ(*info.find("version"), Json("0.4.3"));
  EXPECT_EQ(write_json(*reported->find("launch")),
            R"({"chosen":null,"origins":["https://velmora.app","https://cn.velmora.app"],"remembered":null,"path":"/jp/ja/"})");
  EXPECT_EQ(*reported->find("refused"), Json("string: Command remember_origin not allowed by ACL"));
  EXPECT_EQ(*reported->find("siteScript"), Json("undefined false")) << "the site page script ran on a local page";

  ASSERT_TRUE(image.has_value());
  ASSERT_TRUE(image->has_value()) << image->error();
  const framework::WindowImage& pixels = **image;
  ASSERT_GT(pixels.rgba.size(), 4u);
  std::size_t differing = 0;
  // Compares each later pixel's red, green and blue with the first pixel's: bytes 4 to 6 against 0
  // to 2, then 8 to 10, skipping alpha.
  for (std::size_t at = 4; at + 3 < pixels.rgba.size(); at += 4) {
    if (!std::equal(pixels.rgba.begin() + at, pixels.rgba.begin() + at + 3, pixels.rgba.begin())) ++differing;
  }
  // The start page is mostly its background; its logo, texts and controls make the rest.
  EXPECT_GT(differing, 1000u) << "the window shows (almost) one colour";

  std::error_code ignored;
  fs::remove_all(root, ignored);
}

}  // namespace
}  // namespace velmora::shell::testing
