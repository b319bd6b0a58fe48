/*
 * Shows GTK's file choosers and message boxes without blocking and passes the answer to a
 * callback. Each dialog carries a heap-allocated Pending that its "response" handler takes the
 * callback from; whichever comes first, the response or the end of the dialog, uses it up. The
 * three file operations share run_chooser and differ in the action and in how many paths they pass
 * on, while messages build their own dialog. The parent window is asked for anew each time a
 * dialog opens.
 */
#include "framework/src/gtk/gtk_dialogs.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velmora::framework::gtk {

namespace {

using Paths = std::vector<std::filesystem::path>;

// The answer of one dialog. Released with the signal handler (when the dialog goes away);
// a dialog destroyed without a response, with its parent window for instance, answers as
// cancelled, so `done` runs exactly once.
template <class Answer>
struct Pending {
  std::function<void(Answer)> done;

  // Leaves done empty, which marks the dialog as answered: a second response or release then finds
  // nothing to call.
  std::function<void(Answer)> take() { return std::exchange(done, nullptr); }
  static void release(gpointer data, GClosure*) {
    std::unique_ptr<Pending> self(static_cast<Pending*>(data));
    // The cancelled answer is a default value: no paths for a file dialog, false for a message.
    if (self->done) self->done(Answer{});
  }
};

// Takes ownership of the string GTK allocated. Null gives an empty path, and g_free accepts it
// too.
std::filesystem::path take_path(gchar* text) {
  std::filesystem::path path = text ? text : "";
  g_free(text);
  return path;
}

Paths chosen_files(GtkFileChooser* chooser) {
  Paths paths;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = files; item; item = item->next) paths.push_back(take_path(static_cast<gchar*>(item->data)));
  // take_path has freed the strings, so only the list nodes remain.
  g_slist_free(files);
  return paths;
}

// Shows a native file chooser and calls `done` with the chosen paths (empty: cancelled).
void run_chooser(GtkWindow* parent, GtkFileChooserAction action, const FileDialogOptions& options,
                 std::function<void(Paths)> done) {
  // The null labels select the toolkit's default button texts. The native chooser is not a widget
  // and no parent owns it, so the reference made here must be dropped by the response handler.
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(options.title.c_str(), parent, action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(native);
  if (options.directory) gtk_file_chooser_set_current_folder(chooser, options.directory->c_str());
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!options.file_name.empty()) gtk_file_chooser_set_current_name(chooser, options.file_name.c_str());
  }
  // Only the open action can return several files; folder and save dialogs keep the default of
  // one.
  if (action == GTK_FILE_CHOOSER_ACTION_OPEN) gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  for (const auto& filter : options.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& pattern : filter.patterns) gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
  }
  // Owned by the signal connection from here on: release frees it when the handler goes away.
  auto* pending = new Pending<Paths>{std::move(done)};
  g_signal_connect_data(native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                          auto done = static_cast<Pending<Paths>*>(data)->take();
                          // An earlier response has already answered and scheduled the unref, so
                          // repeating either would be wrong.
                          if (!done) return;
                          Paths paths;
                          // Any other response, such as cancel or closing the dialog, leaves the
                          // list empty.
                          if (response == GTK_RESPONSE_ACCEPT) paths = chosen_files(GTK_FILE_CHOOSER(dialog));
                          // The dialog's last reference goes once the signal has returned.
                          g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer object) -> gboolean {
                            g_object_unref(object);
                            return G_SOURCE_REMOVE;
                          }, dialog, nullptr);
                          done(std::move(paths));
                        }),
                        pending, &Pending<Paths>::release, GConnectFlags{});
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

// Turns a list into a single choice: an empty list becomes no value, and anything after the first
// path is dropped.
std::optional<std::filesystem::path> first(Paths paths) {
  if (paths.empty()) return std::nullopt;
  return std::move(paths.front());
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::warning: return GTK_MESSAGE_WARNING;
    case MessageKind::error: return GTK_MESSAGE_ERROR;
    // Leaves the switch for the return below, which also covers a value outside the enum.
    case MessageKind::info: break;
  }
  return GTK_MESSAGE_INFO;
}

class GtkDialogs final : public Dialogs {
 public:
  explicit GtkDialogs(ParentWindow parent) : parent_(std::move(parent)) {}

  void pick_files(FileDialogOptions options, std::function<void(Paths)> done) override {
    run_chooser(parent(), GTK_FILE_CHOOSER_ACTION_OPEN, options, std::move(done));
  }
  void pick_folder(FileDialogOptions options, std::function<void(std::optional<std::filesystem::path>)> done) override {
    run_chooser(parent(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, options,
                [done = std::move(done)](Paths paths) { done(first(std::move(paths))); });
  }
  void save_file(FileDialogOptions options, std::function<void(std::optional<std::filesystem::path>)> done) override {
    run_chooser(parent(), GTK_FILE_CHOOSER_ACTION_SAVE, options,
                [done = std::move(done)](Paths paths) { done(first(std::move(paths))); });
  }

  void message(MessageDialogOptions options, std::function<void(bool)> done) override {
    // GTK's ready-made button sets have fixed texts, so one custom label is enough to add all
    // buttons by hand. With yes_no, ok_label "Delete" and no cancel_label, the buttons are "_No"
    // and "Delete".
    const bool custom = !options.ok_label.empty() || !options.cancel_label.empty();
    GtkButtonsType buttons = GTK_BUTTONS_NONE;
    if (!custom) {
      switch (options.buttons) {
        case MessageButtons::ok: buttons = GTK_BUTTONS_OK; break;
        case MessageButtons::ok_cancel: buttons = GTK_BUTTONS_OK_CANCEL; break;
        case MessageButtons::yes_no: buttons = GTK_BUTTONS_YES_NO; break;
      }
    }
    // The text goes in as an argument to "%s" because GTK reads this parameter as a printf format;
    // "50%" in a message would otherwise be parsed as a directive.
    GtkWidget* dialog = gtk_message_dialog_new(parent(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               message_type(options.kind), buttons, "%s", options.message.c_str());
    if (custom) {
      const bool two = options.buttons != MessageButtons::ok;
      if (two) {
        // The underscore marks the next letter as the keyboard mnemonic.
        const char* fallback = options.buttons == MessageButtons::yes_no ? "_No" : "_Cancel";
        gtk_dialog_add_button(GTK_DIALOG(dialog),
                              options.cancel_label.empty() ? fallback : options.cancel_label.c_str(),
                              GTK_RESPONSE_CANCEL);
      }
      const char* fallback = options.buttons == MessageButtons::yes_no ? "_Yes" : "_OK";
      // A custom "yes" button also responds with OK, so the handler needs no knowledge of which
      // labels were used.
      gtk_dialog_add_button(GTK_DIALOG(dialog), options.ok_label.empty() ? fallback : options.ok_label.c_str(),
                            GTK_RESPONSE_OK);
    }
    gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
    auto* pending = new Pending<bool>{std::move(done)};
    g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
                            // Taken before the destroy, which drops the handler: with done still
                            // in place, release would answer false instead of the user's choice.
                            // The dialog is gone from the screen before the callback runs.
                            auto done = static_cast<Pending<bool>*>(data)->take();
                            gtk_widget_destroy(GTK_WIDGET(self));
                            // Cancel, No and closing the window all give false.
                            if (done) done(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
                          }),
                          pending, &Pending<bool>::release, GConnectFlags{});
    gtk_widget_show_all(dialog);
  }

 private:
  // An empty ParentWindow counts as no parent, the same as one that returns null.
  GtkWindow* parent() const { return parent_ ? parent_() : nullptr; }
  ParentWindow parent_;
};

}  // namespace

std::shared_ptr<Dialogs> make_gtk_dialogs(ParentWindow parent) { return std::make_shared<GtkDialogs>(std::move(parent)); }

}  // namespace velmora::framework::gtk
