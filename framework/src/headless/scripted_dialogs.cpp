/*
 * Answers each dialog request at once from a per-kind queue: the call is logged, the oldest queued
 * answer is taken, and `done` runs before the method returns. Nothing here locks, so calls and
 * pushes belong on one thread.
 */
#include "framework/src/headless/scripted_dialogs.hpp"

namespace velmora::framework {
namespace {

// Pops the front answer, or returns `none` for an empty queue. It finishes before `done` is
// entered, so a callback that shows another dialog finds the queue already advanced.
template <class T>
T take(std::deque<T>& queue, T none) {
  if (queue.empty()) return none;
  T value = std::move(queue.front());
  queue.pop_front();
  return value;
}

}  // namespace

void ScriptedDialogs::pick_files(FileDialogOptions options, std::function<void(std::vector<std::filesystem::path>)> done) {
  shown_.push_back({"files", options.title, {}});
  done(take(files_, std::vector<std::filesystem::path>{}));
}

void ScriptedDialogs::pick_folder(FileDialogOptions options,
                                  std::function<void(std::optional<std::filesystem::path>)> done) {
  shown_.push_back({"folder", options.title, {}});
  done(take(folders_, std::optional<std::filesystem::path>{}));
}

void ScriptedDialogs::save_file(FileDialogOptions options, std::function<void(std::optional<std::filesystem::path>)> done) {
  shown_.push_back({"save", options.title, options.file_name});
  done(take(saves_, std::optional<std::filesystem::path>{}));
}

void ScriptedDialogs::message(MessageDialogOptions options, std::function<void(bool)> done) {
  shown_.push_back({"message", options.title, options.message});
  done(take(messages_, false));
}

}  // namespace velmora::framework
