#pragma once
// File, folder, save-file and message dialogs. A backend implements `Dialogs` on its main
// thread (GTK: GtkFileChooserNative and GtkMessageDialog, never a nested main loop); tasks
// call the awaitable functions below from any thread, which post to the main thread and
// resume the caller with the user's answer.
//
// With GCC 12, pass the options as a named variable, not a temporary inside the co_await
// expression: the compiler frees such temporaries wrongly.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/runtime.hpp"

namespace velmora::framework {

class App;

struct FileFilter {
  std::string name;                   // "Save files"
  std::vector<std::string> patterns;  // shell patterns: "*.json", "*"
};

struct FileDialogOptions {
  std::string title;
  /// Folder the dialog opens in; none: the toolkit's default.
  std::optional<std::filesystem::path> directory;
  /// Save dialog: the suggested file name.
  std::string file_name;
  std::vector<FileFilter> filters;
  /// Open dialog: allow choosing several files.
  bool multiple = false;
};

enum class MessageKind { info, warning, error };
enum class MessageButtons { ok, ok_cancel, yes_no };

struct MessageDialogOptions {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::info;
  MessageButtons buttons = MessageButtons::ok;
  /// Custom labels for the affirmative and negative buttons; empty keeps the toolkit's.
  std::string ok_label;
  std::string cancel_label;
};

/// The backend's dialogs. Every member is called on the main thread, returns at once and
/// calls `done` exactly once, on the main thread, when the user has answered (or the dialog
/// could not be shown, which counts as cancelled).
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  /// The chosen files; empty when cancelled.
  virtual void pick_files(FileDialogOptions options,
                          std::function<void(std::vector<std::filesystem::path>)> done) = 0;
  /// The chosen folder; none when cancelled.
  virtual void pick_folder(FileDialogOptions options,
                           std::function<void(std::optional<std::filesystem::path>)> done) = 0;
  /// The chosen target file; none when cancelled. The dialog may ask before overwriting.
  virtual void save_file(FileDialogOptions options,
                         std::function<void(std::optional<std::filesystem::path>)> done) = 0;
  /// True when the user chose the affirmative button (OK or Yes).
  virtual void message(MessageDialogOptions options, std::function<void(bool)> done) = 0;
};

// Awaitable front ends, callable from any task. They post to the main thread and resume
// on the caller's executor. When the application is gone they answer as cancelled.
Task<std::vector<std::filesystem::path>> pick_files(const App& app, FileDialogOptions options);
Task<std::optional<std::filesystem::path>> pick_folder(const App& app, FileDialogOptions options);
Task<std::optional<std::filesystem::path>> save_file(const App& app, FileDialogOptions options);
Task<bool> show_message(const App& app, MessageDialogOptions options);

}  // namespace velmora::framework
