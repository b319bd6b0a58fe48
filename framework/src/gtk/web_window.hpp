#pragma once
// One toplevel window holding one web view, both under the same label, with the engine
// signals the framework listens to: page loads, navigation decisions, IPC messages, the end
// of its web process (web_process_recovery.hpp), and the ones it silences (native JavaScript
// dialogs, element fullscreen, new windows, permission requests, downloads). Main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/src/core/backend.hpp"
#include "framework/src/gtk/navigation_gate.hpp"
#include "framework/src/gtk/web_process_recovery.hpp"

namespace velmora::framework::gtk {

/// The scripts every window gets before its own: the IPC relay and page-world object, and
/// the allow list of pages that may have any injected script.
struct WindowScripts {
  std::string relay;
  std::string page_world;
  std::vector<std::string> allow_list;  // without the window's own script origins
};

class WebWindow {
 public:
  /// Builds and shows the window and starts loading `spec.url`. `host` hears the view's
  /// events; `on_destroyed` runs once when GTK destroys the window (closed by the user),
  /// before `host.on_window_closed`. `automated`: the view is controlled by automation
  /// (framework/src/gtk/automation.hpp).
  WebWindow(WebKitWebContext* context, const WindowSpec& spec, const WindowScripts& scripts, bool automated,
            BackendHost& host, std::function<void(const std::string& label)> on_destroyed);
  /// Destroys the window (if GTK has not already) without reporting it closed.
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  [[nodiscard]] const std::string& label() const noexcept { return label_; }
  [[nodiscard]] GtkWindow* window() const noexcept { return window_; }
  [[nodiscard]] WebKitWebView* view() const noexcept { return view_; }

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error,
                                 gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);

  std::string label_;
  BackendHost& host_;
  std::function<void(const std::string&)> on_destroyed_;
  NavigationGate gate_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::unique_ptr<WebProcessRecovery> recovery_;
  bool destroyed_ = false;
  /// The address of the main-frame load that failed, until its finished event reports it.
  std::string failed_uri_;
  /// The main-frame response with an error status that the response decision refused.
  std::string refused_uri_;
};

}  // namespace velmora::framework::gtk
