#include "framework/src/gtk/web_process_recovery.hpp"

#include <utility>

namespace velmora::framework::gtk {

WebProcessRecovery::WebProcessRecovery(GtkWindow* window, WebKitWebView* view)
    : window_(window), view_(WEBKIT_WEB_VIEW(g_object_ref(view))) {
  handler_ = g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
}

WebProcessRecovery::~WebProcessRecovery() {
  close_message();
  g_signal_handler_disconnect(view_, handler_);
  g_object_unref(view_);
}

void WebProcessRecovery::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  // Every reason alike: nothing in the program ends a web process on purpose.
  auto* self = static_cast<WebProcessRecovery*>(data);
  if (self->message_) return;  // the user is already told; the reload is theirs
  const gint64 quick = std::chrono::duration_cast<std::chrono::microseconds>(kQuickRepeat).count();
  if (self->reloaded_at_ != 0 && g_get_monotonic_time() - self->reloaded_at_ < quick) {
    self->tell_user();
  } else {
    self->reload();
  }
}

void WebProcessRecovery::reload() {
  reloaded_at_ = g_get_monotonic_time();
  webkit_web_view_reload(view_);
}

void WebProcessRecovery::tell_user() {
  // Closed by this object, not with its parent: the window's owner destroys this first.
  message_ = gtk_message_dialog_new(window_, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s",
                                    kStoppedTitle);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(message_), "%s", kStoppedDetail);
  gtk_dialog_add_buttons(GTK_DIALOG(message_), "_Not now", GTK_RESPONSE_CANCEL, "_Reload", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(message_), GTK_RESPONSE_ACCEPT);
  g_signal_connect(message_, "response", G_CALLBACK(on_response), this);
  gtk_widget_show(message_);
}

void WebProcessRecovery::on_response(GtkDialog*, gint response, gpointer data) {
  auto* self = static_cast<WebProcessRecovery*>(data);
  self->close_message();
  // A reload the user asked for counts like the first: should the page end again right
  // away, they are told again instead of the page reloading in a loop.
  if (response == GTK_RESPONSE_ACCEPT) self->reload();
}

void WebProcessRecovery::close_message() {
  if (!message_) return;
  GtkWidget* message = std::exchange(message_, nullptr);
  g_signal_handlers_disconnect_by_data(message, this);
  gtk_widget_destroy(message);
}

}  // namespace velmora::framework::gtk
