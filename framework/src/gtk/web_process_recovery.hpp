#pragma once
// What a window does when its web process ends (it crashed, was killed, ran out of memory):
// the view keeps its last picture and answers nothing until a new web process loads a page.
// The page is reloaded once, which starts one. When the new process ends again within
// `kQuickRepeat` of that reload, the page itself seems to bring its process down; rather
// than reload it in a loop, a message on the window tells the user and offers a reload.
// Main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>

namespace velmora::framework::gtk {

/// An end of the web process within this time of the reload that followed the previous
/// end is taken as the page failing again right away.
inline constexpr std::chrono::seconds kQuickRepeat{60};

/// The English texts of the message, also what the smoke tests look for.
inline constexpr const char* kStoppedTitle = "This page stopped working";
inline constexpr const char* kStoppedDetail =
    "It stopped again right after it was reloaded. You can reload it once more.";

class WebProcessRecovery {
 public:
  /// Watches `view`'s web process; the message is modal for `window`.
  WebProcessRecovery(GtkWindow* window, WebKitWebView* view);
  /// Stops watching and closes an open message.
  ~WebProcessRecovery();
  WebProcessRecovery(const WebProcessRecovery&) = delete;
  WebProcessRecovery& operator=(const WebProcessRecovery&) = delete;

 private:
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_response(GtkDialog* dialog, gint response, gpointer self);
  void reload();
  void tell_user();
  void close_message();

  GtkWindow* window_;
  WebKitWebView* view_;  // a reference of our own, so the handler can always be disconnected
  gulong handler_ = 0;
  /// Monotonic time of the last reload this made, in microseconds; 0: none yet.
  gint64 reloaded_at_ = 0;
  GtkWidget* message_ = nullptr;
};

}  // namespace velmora::framework::gtk
