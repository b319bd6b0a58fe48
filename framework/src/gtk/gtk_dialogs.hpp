#pragma once
// `Dialogs` on GTK 3: GtkFileChooserNative for files and folders, GtkMessageDialog for
// messages. Each dialog is shown without a nested main loop and answers from its "response"
// signal, so the caller (a task awaiting `pick_files` and friends) waits and the main thread
// never does.
#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "framework/src/services/dialogs.hpp"

namespace velmora::framework::gtk {

/// Gives the window dialogs are attached to (may return null: then they stand alone).
using ParentWindow = std::function<GtkWindow*()>;

std::shared_ptr<Dialogs> make_gtk_dialogs(ParentWindow parent);

}  // namespace velmora::framework::gtk
