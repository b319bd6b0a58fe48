/*
 * Starts the application on prepared folders and checks the outcome: the registered services and
 * schemes, the main window, the restored download queue, the proxy listener, the copied account
 * files and the stored route. Start-up reads its files and environment once, so a test writes them
 * before it calls `start`. Work that goes on after `start` returns is awaited with `run_until` or
 * `pump`. The later tests hand over a second start's arguments and send scheme requests to the
 * running application.
 */
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <system_error>
#include <thread>

#include "app/src/offline/library_file.hpp"
#include "app/src/pages/page_table.hpp"
#include "app/src/shell/preferences.hpp"
#include "framework/src/core/scheme.hpp"
#include "framework/src/services/deep_link.hpp"
#include "framework/src/services/single_instance.hpp"
#include "tests/shell/shell_app.hpp"

namespace velmora::shell::testing {
namespace {

using boost::asio::ip::tcp;

// Whole vectors are compared, so a service or scheme that moves within its list fails the test.
// The builder is made just to read its plugin names; the schemes come from the application started
// afterwards.
TEST_F(ShellApp, RegistersServicesAndSchemesInOrder) {
  auto context = config::build_app_context(pages::embedded_page_table());
  framework::Builder builder = make_builder(std::make_unique<framework::HeadlessBackend>(), context, {});
  EXPECT_EQ(builder.plugin_names(), (std::vector<std::string>{"updater", "single-instance", "deep-link", "dialog",
                                                              "fs", "opener", "velmora-device"}));
  start();
  EXPECT_EQ(backend->started().schemes, (std::vector<std::string>{"velmora-story", "velmora-cover"}));
  EXPECT_EQ(backend->started().identifier, "org.velmora.velmora");
}

TEST_F(ShellApp, SetupRegistersStateAndOpensTheMainWindowOnTheStartPage) {
  start();
  AppState& s = state();
  EXPECT_EQ(s.data_dir, data_dir());
  EXPECT_EQ(s.account_store->folder(), data_dir() / "accounts");
  EXPECT_EQ(s.offline->root, data_dir() / "offline-stories");
  // No older account folder: the migration creates no accounts folder.
  EXPECT_FALSE(fs::exists(data_dir() / "accounts"));
  EXPECT_FALSE(s.pending_path.get().has_value());
  EXPECT_EQ(s.site_load.get().generation, 0u);
  EXPECT_FALSE(s.site_load.get().is_ready);
  EXPECT_FALSE(s.pending.get().launch_links_checked);
  EXPECT_FALSE(s.route_state.enabled());
  ASSERT_TRUE(s.proxy_port.has_value());

  framework::FakeWebView* view = backend->view("main");
  ASSERT_NE(view, nullptr);
  const framework::WindowSpec& spec = view->spec;
  EXPECT_EQ(spec.url, framework::app_url("index.html"));
  EXPECT_EQ(spec.title, "velmora");
  EXPECT_EQ(std::tie(spec.width, spec.height, spec.min_width, spec.min_height), std::make_tuple(1280, 860, 360, 480));
  EXPECT_EQ(spec.background, (framework::Rgba{246, 248, 249, 255}));
  // The window must use the port the listener really got, so the expected address is built from
  // `proxy_port` and not from a fixed number.
  EXPECT_EQ(spec.proxy, "http://127.0.0.1:" + std::to_string(*s.proxy_port));
  EXPECT_EQ(spec.script_origins, (std::vector<std::string>{kSite1, kSite2}));
  // The current page is set some time after `start` returns. The result of the wait is not looked
  // at, because the comparison below fails anyway if the page never arrives.
  backend->run_until([&] { return s.current_page.get().has_value(); });
  EXPECT_EQ(s.current_page.get(), framework::app_url("index.html"));
}

// No download survives the end of the program, so the loader turns `downloading` into `queued`.
// That happens in memory: the file must still hold the same bytes, with the old state in them.
TEST_F(ShellApp, ADownloadingJobComesBackQueuedWhileTheFileIsLeftAlone) {
  offline::Library library;
  library.queue.push_back(offline::DownloadJob{{"jp", "c1", "e1"}, "Title", offline::DownloadState::downloading});
  library.queue_paused = true;  // so the start-up wake leaves the job where the loader put it
  const std::string document = offline::library_document(library);
  write_text(data_dir() / "offline-stories" / "library.json", document);
  start();
  auto loaded = state().offline->library.get();
  ASSERT_EQ(loaded.queue.size(), 1u);
  EXPECT_EQ(loaded.queue[0].state, offline::DownloadState::queued);
  EXPECT_EQ(read_text(data_dir() / "offline-stories" / "library.json"), document);
}

TEST_F(ShellApp, SetupWakesTheDownloadWorkerForJobsLeftQueued) {
  offline::Library library;
  library.queue.push_back(offline::DownloadJob{{"jp", "c1", "e1"}, "Title", offline::DownloadState::queued});
  write_text(data_dir() / "offline-stories" / "library.json", offline::library_document(library));
  start();
  auto offline = state().offline;
  // A reference, so that the condition below sees the entries added while the loop runs.
  const auto& log = backend->view("main")->eval_log;
  // Failure is the expected end here, as the setup's client fetches nothing. The job can be marked
  // failed before the worker has stopped, so both are awaited, along with at least two change
  // events sent to the page.
  ASSERT_TRUE(backend->run_until([&] {
    return !offline->worker_running.load() && offline->library.get().queue.at(0).state == offline::DownloadState::failed &&
           std::count(log.begin(), log.end(), "window.dispatchEvent(new Event('velmora-offline-stories'))") >= 2;
  }));
  EXPECT_EQ(offline->library.get().queue.at(0).error, kNoOfflineClient) << "the job used the setup's client";
}

TEST_F(ShellApp, WithoutTheListenerTheWindowHasNoProxy) {
  boost::asio::io_context io;
  // Port 0 lets the system pick a free port. The acceptor keeps that port while the application
  // starts, so the listener cannot bind to it; the start must succeed all the same, just without a
  // proxy.
  tcp::acceptor held(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  StartOptions start_options = options();
  start_options.setup.proxy_endpoint = held.local_endpoint();
  start(std::move(start_options));
  EXPECT_FALSE(state().proxy_port.has_value());
  EXPECT_FALSE(backend->view("main")->spec.proxy.has_value());
}

TEST_F(ShellApp, TheListenerKeepsAcceptingAfterAClientResets) {
  start();
  boost::asio::io_context io;
  const tcp::endpoint proxy(boost::asio::ip::address_v4::loopback(), *state().proxy_port);
  {
    tcp::socket dropped(io);
    dropped.connect(proxy);
    // Lingering for zero seconds makes the close send a reset instead of the normal ending, so the
    // listener meets a connection that broke off.
    dropped.set_option(boost::asio::socket_base::linger(true, 0));
  }  // reset at once
  // The destination of the CONNECT request is a listener of this test, so the tunnel stays on this
  // machine.
  tcp::acceptor target(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  tcp::socket client(io);
  client.connect(proxy);
  std::string request = "CONNECT 127.0.0.1:" + std::to_string(target.local_endpoint().port()) +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  boost::asio::write(client, boost::asio::buffer(request));
  // This blocks until the proxy has connected to the target, and the loop is not pumped meanwhile.
  // The proxy therefore has to work on a thread other than this one.
  tcp::socket upstream = target.accept();
  std::string reply;
  boost::asio::read_until(client, boost::asio::dynamic_buffer(reply), "\r\n\r\n");
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
}

// Accounts come from three older folders. A name that already exists in the target is kept, and an
// ending other than lower-case ".json" is skipped. A failed copy ends the work on its own folder
// but not on the next one.
TEST_F(ShellApp, MigrationCopiesOnlyNewJsonNamesAndStopsAFolderAtAFailedCopy) {
  const fs::path target = data_dir() / "accounts";
  write_text(target / "a.json", "kept");
  const fs::path first = data_dir() / "files" / "accounts";
  write_text(first / "a.json", "older");
  write_text(first / "b.JSON", "{}");
  write_text(first / "c.txt", "{}");
  // The second older folder: one entry fails to copy (a folder named like a file).
  const fs::path second = root / "data" / "files" / "accounts";
  write_text(second / "one.json", "1");
  fs::create_directories(second / "two.json");
  write_text(second / "three.json", "3");
  // The third (APPDATA) is still processed after the failure.
  env.emplace("APPDATA", (root / "appdata").string());
  write_text(root / "appdata" / "org.velmora" / "velmora" / "accounts" / "four.json", "4");

  // The order of a directory listing is unspecified, so the files copied before the failure differ
  // between file systems. This loop reads the same folder up to "two.json": with the order three,
  // two, one, just "three.json" is expected in the target.
  std::vector<std::string> expected_from_second;
  for (const auto& entry : fs::directory_iterator(second)) {
    std::string name = entry.path().filename().string();
    if (name == "two.json") break;
    expected_from_second.push_back(name);
  }
  start();

  EXPECT_EQ(read_text(target / "a.json"), "kept");
  EXPECT_FALSE(fs::exists(target / "b.JSON"));
  EXPECT_FALSE(fs::exists(target / "c.txt"));
  EXPECT_FALSE(fs::exists(target / "two.json"));
  for (std::string_view name : {"one.json", "three.json"}) {
    // The test goes both ways: a name listed before the failing entry must have been copied, and
    // one listed after it must be absent.
    bool before_failure = std::ranges::find(expected_from_second, name) != expected_from_second.end();
    EXPECT_EQ(fs::exists(target / name), before_failure) << name;
  }
  EXPECT_EQ(read_text(target / "four.json"), "4");
}

TEST_F(ShellApp, ASecondStartRestoresAndFocusesTheMainWindowAfterItsLink) {
  start();
  std::vector<std::string> seen;
  // Each entry notes how many window actions had happened when the event came. "after 0 actions"
  // thus proves that the link is delivered before the window is restored and focused.
  app->events().listen(std::string(framework::kDeepLinkEvent), [&](const std::string& payload) {
    seen.push_back(payload + " after " + std::to_string(backend->view("main")->actions.size()) + " actions");
  });
  auto& single = app->state<framework::SingleInstanceState>();
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::vector<std::string> events;
  };
  // A link event needs exactly one argument after the program's path, and it must have the velmora
  // scheme. The window comes to the front in all five cases, with or without a link.
  const Case cases[] = {
      {"no arguments", {"/usr/bin/velmora"}, {}},
      {"one link", {"/usr/bin/velmora", "velmora://saves"}, {R"(["velmora://saves"] after 0 actions)"}},
      {"two arguments", {"/usr/bin/velmora", "velmora://saves", "x"}, {}},
      {"a file path", {"/usr/bin/velmora", "/tmp/file.json"}, {}},
      {"another scheme", {"/usr/bin/velmora", "https://velmora.app/jp/"}, {}},
  };
  for (const Case& c : cases) {
    seen.clear();
    // The count in the listener's text starts from here; actions left from the case before would
    // make it wrong.
    backend->view("main")->actions.clear();
    single.deliver(*app, framework::HandOff{c.args, "/", ""});
    backend->pump();
    EXPECT_EQ(seen, c.events) << c.label;
    EXPECT_EQ(backend->view("main")->actions, (std::vector<std::string>{"unminimize", "focus"})) << c.label;
  }
}

// The stored text must be exactly "direct": other capitals, a space at the end or another JSON
// type leave the route off.
TEST_F(ShellApp, StoredDirectRouteIsRestoredAndOtherValuesAreNot) {
  struct Case {
    const char* label;
    const char* stored;
    bool enabled;
  };
  const Case cases[] = {
      {"direct", R"({"route":"direct"})", true},
      {"capital D", R"({"route":"Direct"})", false},
      {"trailing space", R"({"route":"direct "})", false},
      {"boolean", R"({"route":true})", false},
      {"native", R"({"route":"native"})", false},
      {"absent", R"({})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    app.reset();
    // Tasks of the previous app (the route selection, the download worker) may still be
    // writing into the data folder for a moment after it is dropped.
    std::error_code removed;
    // Tries for up to 200 times 25 ms, which is about five seconds. A file written during the
    // removal can make it fail, and the next attempt then clears the rest.
    for (int attempt = 0; attempt < 200; ++attempt) {
      fs::remove_all(root, removed);
      if (!removed) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_FALSE(removed) << removed.message();
    write_text(data_dir() / "preferences.json", c.stored);
    // Comparing the text alone would miss a rewrite with the same content, so the inode is
    // compared too.
    const ino_t before = inode_of(data_dir() / "preferences.json");
    // The listener is not needed for the switch.
    boost::asio::io_context io;
    tcp::acceptor held(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    // The options were used up by the case before, so each case makes new ones, and a new backend
    // with them.
    StartOptions start_options = options();
    start_options.setup.proxy_endpoint = held.local_endpoint();
    start(std::move(start_options));
    // The route is switched on by a task that may finish after `start`, so the enabled case waits
    // for it.
    if (c.enabled) {
      EXPECT_TRUE(backend->run_until([&] { return state().route_state.enabled(); }));
    } else {
      backend->pump();
      EXPECT_FALSE(state().route_state.enabled());
    }
    EXPECT_EQ(read_text(data_dir() / "preferences.json"), c.stored);
    EXPECT_EQ(inode_of(data_dir() / "preferences.json"), before);
  }
}

TEST_F(ShellApp, SchemeRequestsAreAnsweredFromThePoolAndTheLocalPagesFromTheTable) {
  start();
  // Nothing has been stored in this fresh tree, so a cover and an offline session file are both
  // answered with 404.
  auto cover = backend->scheme_request(framework::scheme_base_url("velmora-cover") + std::string(64, 'a'));
  EXPECT_EQ(wait(cover).status, 404);
  auto story = backend->scheme_request(framework::scheme_base_url("velmora-story") + "offline/session.json");
  EXPECT_EQ(wait(story).status, 404);
  // The page is asked for by its bare name, without ".html", and is still found.
  auto page = backend->scheme_request(framework::app_url("saves"));
  framework::SchemeResponse answer = wait(page);
  EXPECT_EQ(answer.status, 200);
  bool has_policy = false;
  for (const auto& [name, value] : answer.headers) {
    // Looks for one directive inside the policy, so the others can change without breaking this
    // test. If the header came twice, the last one would decide.
    if (name == "Content-Security-Policy") has_policy = value.find("script-src 'self'") != std::string::npos;
  }
  EXPECT_TRUE(has_policy);
}

}  // namespace
}  // namespace velmora::shell::testing
