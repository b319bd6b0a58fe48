/*
 * Turns the callback-style `Dialogs` members into awaitable tasks. Each front end supplies a
 * cancelled value and a small lambda naming the member to call; `ask` passes both to
 * `run_on_main`, whose job starts the dialog and hands it `done` to deliver the answer.
 */
#include "framework/src/services/dialogs.hpp"


#include "framework/src/core/app_shared.hpp"

namespace velmora::framework {
namespace {

template <class R, class Options, class Show>
Task<R> ask(const App& app, Options options, R cancelled, Show show) {
  // The job is mutable because it moves `options` and `done` onwards, which leaves the captured
  // options spent: it is good for one run.
  return run_on_main<R>(app.weak(), std::move(cancelled),
                        [options = std::move(options), cancelled, show](AppShared& shared, auto done) mutable {
                          // With no backend dialogs set, the caller is answered as cancelled;
                          // returning without calling `done` would leave the task without an
                          // answer.
                          if (!shared.dialogs) return done(cancelled);
                          show(*shared.dialogs, std::move(options), std::move(done));
                        });
}

}  // namespace

Task<std::vector<std::filesystem::path>> pick_files(const App& app, FileDialogOptions options) {
  return ask(app, std::move(options), std::vector<std::filesystem::path>{},
             [](Dialogs& d, FileDialogOptions o, auto done) { d.pick_files(std::move(o), std::move(done)); });
}

Task<std::optional<std::filesystem::path>> pick_folder(const App& app, FileDialogOptions options) {
  return ask(app, std::move(options), std::optional<std::filesystem::path>{},
             [](Dialogs& d, FileDialogOptions o, auto done) { d.pick_folder(std::move(o), std::move(done)); });
}

Task<std::optional<std::filesystem::path>> save_file(const App& app, FileDialogOptions options) {
  return ask(app, std::move(options), std::optional<std::filesystem::path>{},
             [](Dialogs& d, FileDialogOptions o, auto done) { d.save_file(std::move(o), std::move(done)); });
}

Task<bool> show_message(const App& app, MessageDialogOptions options) {
  return ask(app, std::move(options), false,
             [](Dialogs& d, MessageDialogOptions o, auto done) { d.message(std::move(o), std::move(done)); });
}

}  // namespace velmora::framework
