#include "app/src/shell/second_instance.hpp"

#include "framework/src/services/deep_link.hpp"

namespace velmora::shell {

std::optional<framework::WindowRef> main_window(const framework::App& app) { return app.window(kMainWindow); }

void on_second_instance(framework::App& app, std::vector<std::string> args, std::string /*cwd*/) {
  // The link first, so the page it opens is what the user sees when the window comes up.
  if (auto links = app.try_state<framework::DeepLinkState>()) (void)links->handle_args(app, args);
  if (auto window = main_window(app)) {
    (void)window->unminimize_now();
    (void)window->focus_now();
  }
}

}  // namespace velmora::shell
