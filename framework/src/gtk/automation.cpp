#include "framework/src/gtk/automation.hpp"

#include <algorithm>
#include <string_view>

#include <memory>
#include <utility>

#include "framework/src/gtk/gtk_backend.hpp"

namespace velmora::framework::gtk {

namespace {

struct Sessions {
  std::function<WebKitWebView*()> main_view;
};

// The driver's sessions have no window of their own to ask for: the program's main window
// is the browsing context; windows the program opens later join on their own (they are
// controlled by automation too). The view stays the window's: the signal does not take it.
WebKitWebView* give_main_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Sessions*>(data)->main_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(give_main_view), data);
}

}  // namespace

void allow_automation(WebKitWebContext* context, std::function<WebKitWebView*()> main_view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  // Lives as long as the context: the sessions' handlers point at it.
  auto* sessions = new Sessions{std::move(main_view)};
  g_signal_connect_data(context, "automation-started", G_CALLBACK(on_automation_started), sessions,
                        +[](gpointer data, GClosure*) { delete static_cast<Sessions*>(data); }, GConnectFlags{});
}

}  // namespace velmora::framework::gtk

namespace velmora::framework {

GtkBackendOptions backend_options_from_args(std::span<const std::string> args) {
  GtkBackendOptions options;
  options.automation = std::ranges::find(args, "--automation") != args.end();
  if (!options.automation) return options;
  constexpr std::string_view kAnswers = "--dialog-answers=";
  for (const auto& arg : args) {
    if (arg.starts_with(kAnswers) && arg.size() > kAnswers.size()) options.dialog_answers = arg.substr(kAnswers.size());
  }
  return options;
}

}  // namespace velmora::framework
