// The demo wiring, the dialog front ends and the opener on the headless backend.
#include <gtest/gtest.h>

#include "framework/src/services/dialogs.hpp"
#include "framework/src/services/opener.hpp"
#include "tests/framework/demo/demo_app.hpp"
#include "tests/framework/headless_app.hpp"

namespace velmora::framework::testing {
namespace {

class ServicesTest : public HeadlessApp {};

TEST_F(ServicesTest, DemoPageInvokesGreetAndOnlyFromItsOwnOrigin) {
  // No window is asked for, because `open_demo_window` creates "main" itself. The demo's handler
  // and permission check are set after those of the fixture.
  build([](Builder& builder) { demo::add_demo(builder); }, false);
  ASSERT_TRUE(demo::open_demo_window(*app).has_value());
  backend->pump();
  EXPECT_EQ(backend->view("main")->url, app_url("index.html"));
  auto page = backend->scheme_request(app_url("index.html"));
  // The page text is assembled from `kIpcGlobal`, so this also pins the name the script calls.
  EXPECT_NE(wait(page).body.find("__VELMORA_IPC__.invoke('greet'"), std::string::npos);

  Json payload = Json::object();
  payload.as_object().set("name", Json("demo"));
  auto greeted = backend->invoke("main", app_url("index.html"), "greet", payload);
  EXPECT_EQ(wait(greeted).value().find("greeting")->as_string(), "hello demo");
  // The call passes the permission check and fails in the handler, which passes on the error of
  // `required_string_arg`.
  auto missing = backend->invoke("main", app_url("index.html"), "greet", Json::object());
  EXPECT_EQ(wait(missing).error(), "command greet missing required key name");
  // Window, command and payload match the call that worked, so the caller's address alone causes
  // the refusal.
  auto remote = backend->invoke("main", "https://site.example/", "greet", payload);
  EXPECT_EQ(wait(remote).error(), "Command greet not allowed by ACL");
}

TEST_F(ServicesTest, DialogsAnswerTheAwaitingTaskFromTheMainThread) {
  build({}, false);
  auto& dialogs = backend->scripted_dialogs();
  // Both paths form the answer to one dialog. Nothing is queued for the folder and save dialogs,
  // which therefore come back empty.
  dialogs.push_files({"/home/u/a.json", "/home/u/b.json"});
  dialogs.push_message(true);
  std::promise<std::string> done;
  auto future = done.get_future();
  // The app and the promise are parameters because the coroutine frame keeps those. Captures would
  // live in the lambda object, which is gone once this statement ends, while the task may still be
  // waiting.
  spawn([](App app, std::promise<std::string> out) -> Task<void> {
    // Named options: GCC 12 mishandles temporaries inside a co_await expression.
    FileDialogOptions open_options{.title = "Pick saves", .multiple = true};
    FileDialogOptions folder_options{.title = "Pick backup"};
    FileDialogOptions save_options{.title = "Export", .file_name = "save.json"};
    MessageDialogOptions message_options{.title = "Update", .message = "Install?"};
    auto files = co_await pick_files(app, open_options);
    auto folder = co_await pick_folder(app, folder_options);
    auto target = co_await save_file(app, save_options);
    bool ok = co_await show_message(app, message_options);
    out.set_value(std::to_string(files.size()) + (folder ? " folder" : " no folder") + (target ? " target" : " no target") +
                  (ok ? " ok" : " cancel"));
  }(*app, std::move(done)));
  EXPECT_EQ(wait(future), "2 no folder no target ok");
  ASSERT_EQ(dialogs.shown().size(), 4u);
  // The task awaits one dialog before it opens the next, so index 2 is the save dialog and 3 the
  // message.
  EXPECT_EQ(dialogs.shown()[2].text, "save.json");
  EXPECT_EQ(dialogs.shown()[3].text, "Install?");
}

TEST_F(ServicesTest, OpenUrlRunsOnThePoolAndIgnoresFailures) {
  build({}, false);
  // Both opens fail, yet both must be logged: the first failure must not stop the second.
  backend->opener_log().set_failing(true);
  spawn_open_url(*app, "mailto:someone@example.com");
  spawn_open_url(*app, "https://other.example/x");
  ASSERT_TRUE(backend->run_until([&] { return backend->opener_log().log().size() == 2; }));
  auto log = backend->opener_log().log();
  // The opens run on the pool and may be logged in either order; sorting by target puts "https"
  // before "mailto".
  std::sort(log.begin(), log.end(), [](const auto& a, const auto& b) { return a.target < b.target; });
  EXPECT_EQ(log, (std::vector<RecordingOpener::Entry>{{"open", "https://other.example/x"},
                                                      {"open", "mailto:someone@example.com"}}));
}

}  // namespace
}  // namespace velmora::framework::testing
