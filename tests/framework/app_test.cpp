/*
 * Runs the application core against a headless backend, so windows, page loads, the main thread
 * and time are all under the test's control. The tests that use build() get app and backend from
 * the fixture; passing false as its second argument leaves out the "main" window, which a test may
 * then create itself. The test's own thread is the main thread: work posted from elsewhere waits
 * until the backend is pumped. An expectation placed before or after a pump therefore checks
 * different things, and the order of those steps must be kept.
 */
#include "framework/src/core/app.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "base/runtime.hpp"
#include "tests/framework/headless_app.hpp"

namespace velmora::framework::testing {
namespace {

class AppTest : public HeadlessApp {};

struct Counter {
  int value = 0;
};
struct Unregistered {};

TEST_F(AppTest, PluginSetupsRunInOrderBeforeTheSetupHook) {
  std::vector<std::string> order;
  // The inner lambda copies name because the parameter is gone when the build finally runs the
  // setup. It takes order by reference, so every setup appends to the one vector.
  auto named = [&](std::string name) {
    return Plugin{name, [&order, name](App&) -> Result<void> {
                    order.push_back(name);
                    return {};
                  },
                  {}};
  };
  build(
      [&](Builder& builder) {
        // "fs" has an empty setup function, which the build has to pass over: five plugins are
        // registered, but only three names and the hook's "setup" are recorded up to the end.
        builder.plugin(named("updater")).plugin(named("single-instance")).plugin(Plugin{"fs", {}, {}});
        builder.plugin(named("opener")).setup([&](App&) -> Result<void> {
          order.push_back("setup");
          return {};
        });
      },
      false);
  EXPECT_EQ(order, (std::vector<std::string>{"updater", "single-instance", "opener", "setup"}));
}

// Works with Builder directly, because the failed Result itself is what the test reads. A plugin's
// error becomes the error of build(), and the setup hook must not run after it.
TEST_F(AppTest, AFailingSetupFailsTheBuild) {
  auto owned = std::make_unique<HeadlessBackend>();
  Builder builder(std::move(owned));
  bool later_ran = false;
  builder.plugin(Plugin{"broken", [](App&) -> Result<void> { return fail("no_data_dir"); }, {}})
      .setup([&](App&) -> Result<void> {
        later_ran = true;
        return {};
      });
  AppConfig config;
  config.identifier = "org.example.demo";
  // Each variable gets an absolute path, so looking up the folders has something to work with and
  // the expected error is the one the plugin returns.
  config.env = [](std::string_view) -> std::optional<std::string> { return "/tmp"; };
  auto built = builder.build(std::move(config));
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error(), "no_data_dir");
  EXPECT_FALSE(later_ran);
}

TEST_F(AppTest, ManagedStateFirstRegistrationWins) {
  build({}, false);
  EXPECT_EQ(app->try_state<Counter>(), nullptr);
  EXPECT_TRUE(app->manage(Counter{1}));
  // State is keyed by type: a second Counter is refused with false and dropped, so the value stays
  // 1 instead of becoming 2.
  EXPECT_FALSE(app->manage(Counter{2}));
  EXPECT_EQ(app->state<Counter>().value, 1);
  // Copies of App share their managed state. The 5 written through the copy is read back through
  // the original.
  App copy = *app;
  copy.state<Counter>().value = 5;
  EXPECT_EQ(app->try_state<Counter>()->value, 5);
}

TEST_F(AppTest, StateBeforeManageAborts) {
  build({}, false);
  // The death test matches this text as a regular expression, hence the escaped parentheses. The
  // message holds the fully qualified type name, so renaming Unregistered or moving it to another
  // namespace means changing the pattern too.
  EXPECT_DEATH(app->state<Unregistered>(), "state\\(\\) called before manage\\(\\) for velmora::framework::testing::"
                                           "\\(anonymous namespace\\)::Unregistered");
}

TEST_F(AppTest, FoldersFollowTheXdgRules) {
  build({}, false);
  EXPECT_EQ(app->data_dir().value(), root / ".local/share/org.example.demo");
  EXPECT_EQ(backend->started().web_data_dir, root / ".local/state/org.example.demo/webview");
  // A relative XDG_DATA_HOME counts as unset. No other variable has a value here, so there is no
  // home folder to fall back on and resolving has to fail.
  auto env = [](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_DATA_HOME") return "relative/ignored";
    return std::nullopt;
  };
  EXPECT_FALSE(resolve_data_dir("x", env).has_value());
  // With both an absolute XDG_DATA_HOME and a home folder, the former wins: the result is /data/x,
  // not a path below /home/u.
  auto xdg = [](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_DATA_HOME") return "/data";
    return "/home/u";
  };
  EXPECT_EQ(resolve_data_dir("x", xdg).value(), std::filesystem::path("/data/x"));
  EXPECT_TRUE(resolve_resource_dir().has_value());
}

TEST_F(AppTest, PageLoadAndNavigationHooksOfTheWindow) {
  build({}, false);
  std::vector<std::string> loads;
  WindowOptions options;
  options.spec.label = "main";
  options.spec.url = app_url("index.html");
  options.on_page_load = [&](const WebViewRef& view, const PageLoadEvent& event) {
    loads.push_back(view.label() + (event.kind == PageLoadKind::started ? " started " : " finished ") + event.url);
  };
  std::vector<std::string> cancelled;
  options.on_navigation = [&](const NavigationRequest& request) {
    // The text is built now and copied into the answer's action, since request is only a reference
    // and the action is called later, once the navigation is cancelled.
    const std::string what = request.url + (request.user_gesture ? " by the user" : "");
    return NavigationDecision{!request.url.starts_with("https://blocked.example"),
                              [&cancelled, what] { cancelled.push_back(what); }};
  };
  ASSERT_TRUE(app->create_window(std::move(options)).has_value());
  // Labels are unique: a second window called "main" is refused.
  EXPECT_FALSE(app->create_window(WindowOptions{WindowSpec{.label = "main"}, {}, {}}).has_value());
  backend->pump();
  EXPECT_FALSE(backend->navigate_from_page("main", "https://blocked.example/"));
  EXPECT_TRUE(backend->navigate_from_page("main", "https://ok.example/a", {.redirect_to = "https://ok.example/b"}));
  EXPECT_TRUE(backend->navigate_from_page("main", "https://ok.example/c", {.redirect_to = "https://blocked.example/"}));
  // The blocked first navigation leaves no load events. A redirect that is allowed starts with the
  // address asked for (/a) and finishes with its target (/b). When the redirect is refused, the
  // page finishes with, and stays on, the address it started from (/c).
  const std::vector<std::string> expected = {
      "main started " + app_url("index.html"), "main finished " + app_url("index.html"),
      "main started https://ok.example/a",      "main finished https://ok.example/b",
      "main started https://ok.example/c",      "main finished https://ok.example/c",
  };
  EXPECT_EQ(loads, expected);
  EXPECT_EQ(backend->view("main")->url, "https://ok.example/c");
  // Each cancelled navigation ran its answer's action once; a redirect is not the user's.
  EXPECT_EQ(cancelled, (std::vector<std::string>{"https://blocked.example/ by the user", "https://blocked.example/"}));
}

TEST_F(AppTest, WindowHandlesPostToTheMainThreadFromATask) {
  build([](Builder& builder) {
    builder.plugin(Plugin{"dialog", {}, {"/*dialog*/"}});
  });
  EXPECT_EQ(backend->view("main")->spec.init_scripts, std::vector<std::string>{"/*dialog*/"});
  auto view = app->webview("main");
  ASSERT_TRUE(view.has_value());
  EXPECT_FALSE(app->webview("other").has_value());

  // The promise moves into the task, so its future has to be taken first.
  std::promise<std::vector<std::string>> results;
  auto future = results.get_future();
  auto window = *app->window("main");
  // Set before the task runs, because the later focus() passes this token on to the window.
  app->set_activation_token("token-1");
  // The lambda captures nothing on purpose: a coroutine keeps its parameters in its own frame, but
  // captures live in the lambda object, which is destroyed at the end of this statement while the
  // task may still be suspended.
  spawn([](WebViewRef view, WindowRef window, std::promise<std::vector<std::string>> out) -> Task<void> {
    std::vector<std::string> seen;
    auto url = co_await view.url();
    seen.push_back(url.value_or("error"));
    auto evaluated = co_await view.eval("window.dispatchEvent(new Event('x'))");
    seen.push_back(evaluated ? "eval ok" : "eval failed");
    auto restored = co_await window.unminimize();
    seen.push_back(restored ? "unminimized" : "failed");
    auto focused = co_await window.focus();
    seen.push_back(focused ? "focused" : "failed");
    Cookie cookie{.name = "velmora.session", .value = "1", .domain = "site.example", .path = "/", .secure = true};
    cookie.max_age = 604800;
    auto stored = co_await view.set_cookie(cookie);
    seen.push_back(stored ? "stored" : stored.error());
    auto cookies = co_await view.cookies("https://site.example/");
    seen.push_back(cookies && cookies->size() == 1 ? (*cookies)[0].name : "no cookie");
    // No window has this label, so the call must end in the error "window_gone" rather than hang
    // or crash.
    WebViewRef orphan("nope", {});
    auto gone = co_await orphan.url();
    seen.push_back(gone ? "?" : gone.error());
    out.set_value(std::move(seen));
  }(*view, window, std::move(results)));
  // The task's calls need the main thread, which is this one. Blocking in future.get() instead
  // would leave them waiting for each other.
  auto seen = wait(future);
  const std::vector<std::string> expected = {app_url("index.html"), "eval ok", "unminimized", "focused",
                                             "stored",  "velmora.session", "window_gone"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(backend->view("main")->eval_log, std::vector<std::string>{"window.dispatchEvent(new Event('x'))"});
  EXPECT_EQ(backend->view("main")->actions, (std::vector<std::string>{"unminimize", "focus"}));
  EXPECT_EQ(backend->view("main")->focus_tokens, std::vector<std::string>{"token-1"});

  backend->faults().url_fails = true;
  EXPECT_EQ(view->url_now().error(), "url_failed");
  backend->faults().eval_fails = true;
  EXPECT_EQ(view->eval_now("x").error(), "eval_failed");
}

TEST_F(AppTest, EventsReachListenersOnTheMainThread) {
  build({}, false);
  std::vector<std::string> heard;
  auto id = app->events().listen(std::string(kDeepLinkEvent), [&](const std::string& payload) {
    EXPECT_TRUE(app->on_main_thread());
    heard.push_back(payload);
  });
  app->events().emit(kDeepLinkEvent, "[\"velmora://saves\"]");
  EXPECT_EQ(heard.size(), 1u);  // on the main thread: before emit returns
  // Joining first proves that emit has returned on the other thread, so the count of 1 below shows
  // that delivery waits for the pump and is not a matter of timing.
  std::thread([&] { app->events().emit(kDeepLinkEvent, "[\"b\"]"); }).join();
  EXPECT_EQ(heard.size(), 1u);
  backend->pump();
  EXPECT_EQ(heard, (std::vector<std::string>{"[\"velmora://saves\"]", "[\"b\"]"}));
  app->events().unlisten(id);
  app->events().emit(kDeepLinkEvent, "x");
  EXPECT_EQ(heard.size(), 2u);
}

TEST_F(AppTest, VirtualClockTimersWakeOnlyWhenTimeIsAdvanced) {
  build({}, false);
  std::vector<int> woke;
  Clock& clock = app->clock();
  // The longer sleep is started first, so the expected order 15, 45 can only come from the
  // deadlines, not from the order of starting.
  for (int seconds : {45, 15}) {
    // co_spawn is given the lambda itself, not the result of calling it, and so keeps the captures
    // alive for as long as the coroutine runs.
    asio::co_spawn(
        runtime_executor(),
        [&clock, &woke, seconds, this]() -> Task<void> {
          co_await clock.sleep(std::chrono::seconds(seconds));
          // Posting the push to the main thread means that woke is only touched by the test's
          // thread and needs no lock.
          app->post_main([&woke, seconds] { woke.push_back(seconds); });
        },
        asio::detached);
  }
  // Both sleeps must be registered before time moves. A 15-second sleep that began after the
  // advance by 14 would end at 29, and the next step would wake nobody.
  ASSERT_TRUE(backend->run_until([&] { return backend->manual_clock().sleepers() == 2; }));
  backend->manual_clock().advance(std::chrono::seconds(14));
  backend->pump();
  EXPECT_TRUE(woke.empty());
  backend->manual_clock().advance(std::chrono::seconds(1));
  ASSERT_TRUE(backend->run_until([&] { return woke.size() == 1; }));
  EXPECT_EQ(woke, std::vector<int>{15});
  // 14 + 1 + 30 = 45 seconds in total, exactly the second deadline.
  backend->manual_clock().advance(std::chrono::seconds(30));
  ASSERT_TRUE(backend->run_until([&] { return woke.size() == 2; }));
  EXPECT_EQ(woke, (std::vector<int>{15, 45}));
}

}  // namespace
}  // namespace velmora::framework::testing
